# Release channels and staged rollouts: the formula, names and the store without
# a network, then whole runs against the test server.
orveld_add_test(release_control_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/RolloutTest.cpp
    LIBS webupdate_core)
# The README publishes the rollout's test vectors; the test reads them there.
target_compile_definitions(release_control_tests PRIVATE ORVELD_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

orveld_add_test(release_run_tests QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReleaseControlRunTest.cpp
    LIBS webupdate_run test_http_server)
