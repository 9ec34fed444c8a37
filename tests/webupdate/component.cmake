# The update component: its settings, the catalog at its moments, and runs against
# the real test server.
orveld_add_test(component_tests QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MyWebUpdateTest.cpp
    LIBS webupdate_qt test_http_server Qt6::Test)
target_sources(component_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ConfirmOwnerTest.cpp)
