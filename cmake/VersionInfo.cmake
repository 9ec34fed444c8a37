# orveld_add_version_info(TARGET [PRODUCT_NAME text] [FILE_DESCRIPTION text] [VERSION x.y.z.w]
#                         [COMPANY_NAME text] [LEGAL_COPYRIGHT text])
#
# Gives an executable the version information that GetVersionInfoString reads:
# the VS_VERSIONINFO tree of a Windows version resource (FileVersion, ProductVersion,
# ProductName, FileDescription, CompanyName, LegalCopyright, translation US English /
# Windows-1252), generated here from the project version and placed in the ELF
# section ".orveld.version" (the name platform/FileVersionInfo.h looks for).
# Texts must be ASCII. CompanyName and LegalCopyright are the program maker's:
# without COMPANY_NAME / LEGAL_COPYRIGHT they are those of ORVELD_COMPANY_NAME /
# ORVELD_LEGAL_COPYRIGHT when the including project sets them, else left out.


# Product name and description of the known programs; others use their target name.
set(_orveld_vi_product_quorvman "Quorvanes")
set(_orveld_vi_description_quorvman "Quorvanes Manager")
set(_orveld_vi_product_qivlog "Qiv Reports")
set(_orveld_vi_description_qivlog "Qiv Reports")
set(_orveld_vi_product_quorvtool "Quorvanes")
set(_orveld_vi_description_quorvtool "Quorvanes command-line tool")

# The bytes are built as hex text, two digits per byte.
function(_orveld_vi_word out value)
    math(EXPR lo "${value} & 255" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR hi "(${value} >> 8) & 255" OUTPUT_FORMAT HEXADECIMAL)
    set(hex "")
    foreach(b ${lo} ${hi})
        string(SUBSTRING "${b}" 2 -1 b)
        string(LENGTH "${b}" n)
        if(n EQUAL 1)
            set(b "0${b}")
        endif()
        string(APPEND hex "${b}")
    endforeach()
    set(${out} "${hex}" PARENT_SCOPE)
endfunction()

function(_orveld_vi_dword out value)
    math(EXPR lo "${value} & 65535")
    math(EXPR hi "(${value} >> 16) & 65535")
    _orveld_vi_word(a ${lo})
    _orveld_vi_word(b ${hi})
    set(${out} "${a}${b}" PARENT_SCOPE)
endfunction()

# NUL-terminated UTF-16LE of ASCII text.
function(_orveld_vi_utf16z out text)
    string(HEX "${text}" hex)
    if(NOT hex MATCHES "^([0-7][0-9a-f])*$")
        message(FATAL_ERROR "Version information texts must be ASCII: '${text}'")
    endif()
    string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
    set(${out} "${hex}0000" PARENT_SCOPE)
endfunction()

function(_orveld_vi_pad4 var)
    set(hex "${${var}}")
    string(LENGTH "${hex}" n)
    math(EXPR rem "(${n} / 2) % 4")
    while(NOT rem EQUAL 0)
        string(APPEND hex "00")
        math(EXPR rem "(${rem} + 1) % 4")
    endwhile()
    set(${var} "${hex}" PARENT_SCOPE)
endfunction()

# One node: wLength, wValueLength, wType, key, padding, value, padding, children.
# The node is padded to 32 bits so that nodes can simply be concatenated.
function(_orveld_vi_node out key type value_length value_hex children_hex)
    _orveld_vi_utf16z(body "${key}")
    string(PREPEND body "000000000000") # header placeholder, for the alignment
    _orveld_vi_pad4(body)
    string(APPEND body "${value_hex}")
    if(NOT "${children_hex}" STREQUAL "")
        _orveld_vi_pad4(body)
        string(APPEND body "${children_hex}")
    endif()
    string(SUBSTRING "${body}" 12 -1 body)
    string(LENGTH "${body}" n)
    math(EXPR total "${n} / 2 + 6")
    _orveld_vi_word(w_length ${total})
    _orveld_vi_word(w_value_length ${value_length})
    _orveld_vi_word(w_type ${type})
    set(node "${w_length}${w_value_length}${w_type}${body}")
    _orveld_vi_pad4(node)
    set(${out} "${node}" PARENT_SCOPE)
endfunction()

function(_orveld_vi_string out key text)
    _orveld_vi_utf16z(value "${text}")
    string(LENGTH "${text}" n)
    math(EXPR chars "${n} + 1")
    _orveld_vi_node(node "${key}" 1 ${chars} "${value}" "")
    set(${out} "${node}" PARENT_SCOPE)
endfunction()

# The four-part form of a version ("1.0" gives "1.0.0.0"): the version comparison
# needs all four parts.
function(orveld_four_part_version out version)
    string(REPLACE "." ";" parts "${version}")
    list(LENGTH parts count)
    while(count LESS 4)
        list(APPEND parts 0)
        list(LENGTH parts count)
    endwhile()
    list(SUBLIST parts 0 4 parts)
    foreach(p ${parts})
        if(NOT p MATCHES "^[0-9]+$" OR p GREATER 65535)
            message(FATAL_ERROR "Not a version of four numbers up to 65535: '${version}'")
        endif()
    endforeach()
    list(JOIN parts "." result)
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(orveld_add_version_info target)
    cmake_parse_arguments(V "" "PRODUCT_NAME;FILE_DESCRIPTION;VERSION;COMPANY_NAME;LEGAL_COPYRIGHT" "" ${ARGN})
    if(NOT DEFINED V_COMPANY_NAME)
        set(V_COMPANY_NAME "${ORVELD_COMPANY_NAME}")
    endif()
    if(NOT DEFINED V_LEGAL_COPYRIGHT)
        set(V_LEGAL_COPYRIGHT "${ORVELD_LEGAL_COPYRIGHT}")
    endif()
    if(NOT V_PRODUCT_NAME)
        set(V_PRODUCT_NAME "${_orveld_vi_product_${target}}")
        if(NOT V_PRODUCT_NAME)
            set(V_PRODUCT_NAME "${target}")
        endif()
    endif()
    if(NOT V_FILE_DESCRIPTION)
        set(V_FILE_DESCRIPTION "${_orveld_vi_description_${target}}")
        if(NOT V_FILE_DESCRIPTION)
            set(V_FILE_DESCRIPTION "${target}")
        endif()
    endif()
    if(NOT V_VERSION)
        set(V_VERSION "${PROJECT_VERSION}")
    endif()
    orveld_four_part_version(version "${V_VERSION}")
    string(REPLACE "." ";" parts "${version}")
    list(GET parts 0 v0)
    list(GET parts 1 v1)
    list(GET parts 2 v2)
    list(GET parts 3 v3)

    # VS_FIXEDFILEINFO: signature, structure version, file and product version,
    # flags mask, flags, OS (unknown), type (application), subtype, date.
    math(EXPR ms "(${v0} << 16) | ${v1}")
    math(EXPR ls "(${v2} << 16) | ${v3}")
    set(fixed "")
    foreach(d 0xFEEF04BD 0x00010000 ${ms} ${ls} ${ms} ${ls} 0x3F 0 0 1 0 0 0)
        _orveld_vi_dword(h ${d})
        string(APPEND fixed "${h}")
    endforeach()

    set(strings "")
    set(pairs "FileVersion=${version}" "ProductVersion=${version}" "ProductName=${V_PRODUCT_NAME}"
              "FileDescription=${V_FILE_DESCRIPTION}")
    if(NOT V_COMPANY_NAME STREQUAL "")
        list(APPEND pairs "CompanyName=${V_COMPANY_NAME}")
    endif()
    if(NOT V_LEGAL_COPYRIGHT STREQUAL "")
        list(APPEND pairs "LegalCopyright=${V_LEGAL_COPYRIGHT}")
    endif()
    foreach(pair ${pairs})
        string(FIND "${pair}" "=" eq)
        string(SUBSTRING "${pair}" 0 ${eq} key)
        math(EXPR eq "${eq} + 1")
        string(SUBSTRING "${pair}" ${eq} -1 text)
        _orveld_vi_string(s "${key}" "${text}")
        string(APPEND strings "${s}")
    endforeach()
    _orveld_vi_node(table "040904e4" 1 0 "" "${strings}")
    _orveld_vi_node(string_info "StringFileInfo" 1 0 "" "${table}")
    _orveld_vi_word(lang 0x0409)
    _orveld_vi_word(codepage 1252)
    _orveld_vi_node(translation "Translation" 0 4 "${lang}${codepage}" "")
    _orveld_vi_node(var_info "VarFileInfo" 1 0 "" "${translation}")
    _orveld_vi_node(root "VS_VERSION_INFO" 0 52 "${fixed}" "${string_info}${var_info}")

    string(REGEX REPLACE "(..)" "0x\\1," bytes "${root}")
    string(REPEAT "0x..," 16 row)
    string(REGEX REPLACE "(${row})" "\\1\n    " bytes "${bytes}")
    set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_versioninfo.cpp")
    file(CONFIGURE OUTPUT "${source}" @ONLY CONTENT
"// Generated by cmake/VersionInfo.cmake: version information of @target@ @version@.
__attribute__((section(\".orveld.version\"), used)) static const unsigned char orveldVersionInfo[] = {
    @bytes@
};
")
    target_sources(${target} PRIVATE "${source}")
endfunction()
