# The Global Catalog: unit tests on a real store file, plus a small program that
# registers itself the way an application's component does, so tests can run
# several real processes (and copies in several folders) against one catalog.
orveld_add_executable(catalog_probe ${CMAKE_CURRENT_LIST_DIR}/CatalogProbe.cpp)
target_link_libraries(catalog_probe PRIVATE webupdate_core)

orveld_add_test(catalog_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/GlobalCatalogTest.cpp ${CMAKE_CURRENT_LIST_DIR}/CatalogProcessTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/AnnouncementsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/AutoUpdateTest.cpp
    LIBS webupdate_core)
target_compile_definitions(catalog_tests PRIVATE CATALOG_PROBE_PATH="$<TARGET_FILE:catalog_probe>")
add_dependencies(catalog_tests catalog_probe)
