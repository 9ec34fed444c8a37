/*
 * Checks that FileNameOf keeps only the text after the last forward slash: a trailing slash gives
 * an empty name, and backslashes do not split.
 */
#include "FileSystem.h"

#include "TestSupport.h"

using orveld::FileNameOf;

namespace {

TEST(FileSystem, FileNameOfIsThePartAfterTheLastSlash) {
    struct Case {
        const char* path;
        const char* name;
    };
    for (const auto& c :
         {Case{"/opt/app/_webu042.exe", "_webu042.exe"}, Case{"plain", "plain"}, Case{"/a/b/", ""},
          Case{"/Setup.exe", "Setup.exe"}, Case{"C:\\x\\Setup.exe", "C:\\x\\Setup.exe"}, Case{"", ""}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileNameOf(c.path), c.name);
    }
}

} // namespace
