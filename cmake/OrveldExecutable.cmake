# Our own programs' maker; a maker's project that includes VersionInfo.cmake names its own.
set(ORVELD_COMPANY_NAME "ORVELD" CACHE STRING "CompanyName of the executables' version information")
set(ORVELD_LEGAL_COPYRIGHT "Copyright (C) ORVELD" CACHE STRING
    "LegalCopyright of the executables' version information")
include(VersionInfo)

# Every executable of the project is declared through this function so that
# project-wide executable settings live in one place: the compiler settings and
# the version information (see VersionInfo.cmake).
#
# orveld_add_executable(name [PRODUCT_NAME text] [FILE_DESCRIPTION text] sources...)
function(orveld_add_executable name)
    cmake_parse_arguments(E "" "PRODUCT_NAME;FILE_DESCRIPTION" "" ${ARGN})
    add_executable(${name} ${E_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE project_options)
    set(info)
    if(E_PRODUCT_NAME)
        list(APPEND info PRODUCT_NAME "${E_PRODUCT_NAME}")
    endif()
    if(E_FILE_DESCRIPTION)
        list(APPEND info FILE_DESCRIPTION "${E_FILE_DESCRIPTION}")
    endif()
    orveld_add_version_info(${name} ${info})
endfunction()
