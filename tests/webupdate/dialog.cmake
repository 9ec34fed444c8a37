# The update confirmation dialog, on the offscreen platform.
orveld_add_test(install_dialog_tests QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/InstallWebUpdateTest.cpp
    LIBS webupdate_qt Qt6::Test)
# The look of the dialog, written for a person to check.
target_compile_definitions(install_dialog_tests PRIVATE SCREENSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}/screenshots")
