# The proxy choice.
orveld_add_test(proxy_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProxyDetectionTest.cpp
    LIBS webupdate_core)
