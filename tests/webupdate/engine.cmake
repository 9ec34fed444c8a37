# The HTTP layer and the update engine, against the real test server on 127.0.0.1.
orveld_add_test(http_tests QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpClientTest.cpp
    LIBS webupdate_qt test_http_server Qt6::Test)

orveld_add_test(engine_tests QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SimpleWebUpdateTest.cpp ${CMAKE_CURRENT_LIST_DIR}/EngineTestHost.h
    LIBS webupdate_qt test_http_server Qt6::Test)

orveld_add_test(update_files_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpdateFilesTest.cpp
    LIBS webupdate_core)
