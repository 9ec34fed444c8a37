# Signed indexes and verified downloads through the engine, against the test server.
orveld_add_test(trusted_update_tests QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TrustedUpdateTest.cpp ${CMAKE_CURRENT_LIST_DIR}/EngineTestHost.h
    LIBS webupdate_qt test_http_server Qt6::Test)
