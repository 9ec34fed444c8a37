# The HTTP layer and the update engine, against the real test server on 127.0.0.1.
orveld_add_test(http_tests QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpClientTest.cpp
    LIBS webupdate_qt test_http_server Qt6::Test)

orveld_add_test(engine_tests QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SimpleWebUpdateTest.cpp ${CMAKE_CURRENT_LIST_DIR}/EngineTestHost.h
        ${CMAKE_CURRENT_LIST_DIR}/UpdateRunTest.cpp
    LIBS webupdate_qt test_http_server Qt6::Test)

orveld_add_test(progress_throttle_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgressThrottleTest.cpp
    LIBS webupdate_core)

orveld_add_test(update_files_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpdateFilesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/SafeDownloadTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/DeltaPatchTest.cpp
    LIBS webupdate_core)

# A portable program in two versions that replaces itself through the engine.
foreach(v 1 2)
    add_executable(portable_app_v${v} ${CMAKE_CURRENT_LIST_DIR}/PortableApp.cpp)
    target_include_directories(portable_app_v${v} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(portable_app_v${v} PRIVATE webupdate_qt project_options)
    orveld_add_version_info(portable_app_v${v} PRODUCT_NAME "Portable App" VERSION ${v}.0.0.0)
endforeach()
orveld_add_test(portable_tests QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PortableReplacementTest.cpp
    LIBS webupdate_qt test_http_server Qt6::Test)
add_dependencies(portable_tests portable_app_v1 portable_app_v2)
target_compile_definitions(portable_tests PRIVATE
    PORTABLE_APP_V1="$<TARGET_FILE:portable_app_v1>" PORTABLE_APP_V2="$<TARGET_FILE:portable_app_v2>")

# Updates that travel as patches, against the real test server.
orveld_add_test(delta_tests QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeltaUpdateTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ResumeDownloadTest.cpp
    LIBS webupdate_qt test_http_server Qt6::Test)
