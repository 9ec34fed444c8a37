# Versions and proxy. The version tests read real Windows programs built here from
# resource scripts by the mingw-w64 tools (PE32 and PE32+, each as program and
# library), and our own ELF programs, including this test program itself.
set(_pe_src ${CMAKE_CURRENT_LIST_DIR}/pe)
set(_pe_out ${CMAKE_CURRENT_BINARY_DIR}/pe)
set(_pe_files)
foreach(arch i686 x86_64)
    find_program(ORVELD_MINGW_GCC_${arch} ${arch}-w64-mingw32-gcc)
    find_program(ORVELD_MINGW_WINDRES_${arch} ${arch}-w64-mingw32-windres)
    if(NOT ORVELD_MINGW_GCC_${arch} OR NOT ORVELD_MINGW_WINDRES_${arch})
        message(FATAL_ERROR "${arch}-w64-mingw32-gcc and -windres are needed for the version tests "
                            "(scripts/setup installs mingw-w64)")
    endif()
    set(gcc ${ORVELD_MINGW_GCC_${arch}})
    foreach(variant OneLanguage TwoLanguages)
        set(res ${_pe_out}/${variant}-${arch}.res.o)
        add_custom_command(OUTPUT ${res}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${_pe_out}
            COMMAND ${ORVELD_MINGW_WINDRES_${arch}} -i ${_pe_src}/${variant}.rc -o ${res}
            DEPENDS ${_pe_src}/${variant}.rc VERBATIM)
        add_custom_command(OUTPUT ${_pe_out}/${variant}-${arch}.exe ${_pe_out}/${variant}-${arch}.dll
            COMMAND ${gcc} -s -o ${_pe_out}/${variant}-${arch}.exe ${_pe_src}/Program.c ${res}
            COMMAND ${gcc} -s -shared -o ${_pe_out}/${variant}-${arch}.dll ${_pe_src}/Program.c ${res}
            DEPENDS ${_pe_src}/Program.c ${res} VERBATIM)
        list(APPEND _pe_files ${_pe_out}/${variant}-${arch}.exe ${_pe_out}/${variant}-${arch}.dll)
    endforeach()
    add_custom_command(OUTPUT ${_pe_out}/NoResource-${arch}.exe
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_pe_out}
        COMMAND ${gcc} -s -o ${_pe_out}/NoResource-${arch}.exe ${_pe_src}/Program.c
        DEPENDS ${_pe_src}/Program.c VERBATIM)
    list(APPEND _pe_files ${_pe_out}/NoResource-${arch}.exe)
endforeach()
add_custom_target(versions_pe_files DEPENDS ${_pe_files})

orveld_add_test(versions_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/FileVersionInfoTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ProxyDetectionTest.cpp
    LIBS webupdate_core)
add_dependencies(versions_tests versions_pe_files)
# The test program carries version information of its own, to read back.
orveld_add_version_info(versions_tests PRODUCT_NAME "Version Test" FILE_DESCRIPTION "Reads its own version")
orveld_four_part_version(_file_version "${PROJECT_VERSION}")
target_compile_definitions(versions_tests PRIVATE PE_DIR="${_pe_out}" PROJECT_FILE_VERSION="${_file_version}")
