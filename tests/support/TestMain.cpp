/*
 * Test main for tests without widgets: Google Mock, then per-test folders.
 */
#include "TestSupport.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    testsupport::installTestEnvironment();
    return RUN_ALL_TESTS();
}
