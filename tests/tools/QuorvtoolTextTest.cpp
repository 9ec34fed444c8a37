// quorvtool reads its arguments and writes its text in the locale's encoding;
// the store holds Windows-1252 text.

#include "UserRegistry.h"

#include "QuorvtoolProcess.h"
#include "TestSupport.h"

#include <cstdlib>

namespace {

// Runs the tool's reg commands under several locales and checks how their arguments become the
// store's eight-bit text. Each case sets LC_ALL, clears the key, runs one REG_SZ "reg set" and
// compares the exit code, a fragment of stderr and the stored value. A case that expects exit code
// 2 must leave nothing stored. Key and value names then go through set, get and delete, and LC_ALL
// is removed at the end so it does not carry into later tests.
TEST(QuorvtoolText, ArgumentsAreConvertedFromTheLocaleToEightBitText) {
    struct Case {
        const char* locale;
        const char* argument;
        int exitCode;
        const char* stored; // nullptr: nothing is stored
        const char* stderrHas;
    };
    const Case cases[] = {
        {"C.UTF-8", "Caf\xc3\xa9", 0, "Caf\xe9", ""},
        {"C.UTF-8", "\xe2\x82\xac 5 \xe2\x80\x93 na\xc3\xafve", 0, "\x80 5 \x96 na\xefve", ""},
        {"C.UTF-8", "plain", 0, "plain", ""},
        {"C.UTF-8", "\xce\xa9mega", 2, nullptr, "U+03A9"},
        {"C.UTF-8", "Caf\xe9", 2, nullptr, "no valid UTF-8 text"},
        {"C", "plain", 0, "plain", ""},
        {"C", "Caf\xc3\xa9", 2, nullptr, "no valid ANSI_X3.4-1968 text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.argument);
        setenv("LC_ALL", c.locale, 1);
        // Clearing the key first means a failing case cannot read a value left over from the case
        // before it.
        orveld::UserRegistry().deleteKey("Software\\T");
        const auto r = tool({"reg", "set", "Software\\T", "V", "REG_SZ", c.argument});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // An empty stderrHas is found at position 0 of any string, so cases that expect success
        // place no demand on stderr.
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
        const auto stored = orveld::UserRegistry().readValue("Software\\T", "V");
        if (c.stored) {
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(stored->data, c.stored);
        } else {
            EXPECT_FALSE(stored.has_value());
        }
    }
    // Key and value names are text too.
    setenv("LC_ALL", "C.UTF-8", 1);
    ASSERT_EQ(tool({"reg", "set", "Software\\T\xc3\xabst", "N\xc3\xa4me", "REG_DWORD", "7"}).exitCode, 0);
    // The names are read back in their eight-bit form, which shows they were converted before
    // being stored.
    EXPECT_EQ(orveld::UserRegistry().readDword("Software\\T\xebst", "N\xe4me"), 7u);
    EXPECT_EQ(tool({"reg", "get", "Software\\T\xc3\xabst", "N\xc3\xa4me"}).out, "7\n");
    EXPECT_EQ(tool({"reg", "delete", "Software\\T\xc3\xabst", "N\xc3\xa4me"}).exitCode, 0);
    // A name the eight-bit encoding cannot hold is refused with exit code 2, the same as the
    // unconvertible values above.
    EXPECT_EQ(tool({"reg", "set", "Software\\\xe4\xb8\xad", "x", "REG_SZ", "1"}).exitCode, 2);
    unsetenv("LC_ALL");
}

TEST(QuorvtoolText, EightBitTextIsPrintedInTheLocalesEncoding) {
    {
        orveld::UserRegistry reg;
        reg.writeString("Software\\Q", "Title", "Caf\xe9 \x80");
        reg.writeString("Software\\Q", "N\xe4me", "x");
        reg.createKey("Software\\Q\\S\xe9");
        reg.writeString("Software\\ORVELD\\Quorvane\\Apps\\{E0000000-0000-4000-8000-000000000005}", "Title",
                        "T\xe4st");
    }
    const std::string exe = std::string(PE_DIR) + "/OneLanguage-x86_64.exe";
    struct Case {
        std::vector<std::string> args;
        const char* utf8; // printed under C.UTF-8
        const char* c;    // printed under C, where what ASCII lacks becomes '?'
    };
    const Case cases[] = {
        {{"reg", "get", "Software\\Q", "Title"}, "Caf\xc3\xa9 \xe2\x82\xac\n", "Caf? ?\n"},
        {{"reg", "query", "Software\\Q"}, "    N\xc3\xa4me    REG_SZ    x\n", "    N?me    REG_SZ    x\n"},
        {{"reg", "query", "Software\\Q"}, "Software\\Q\\S\xc3\xa9\n", "Software\\Q\\S?\n"},
        {{"list"}, "\tT\xc3\xa4st\t", "\tT?st\t"},
        {{"version", exe, "LegalCopyright"},
         "Copyright \xc2\xa9 2024 Maker ?\n",
         "Copyright ? 2024 Maker ?\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // Each case runs once per locale and expects the same text, with every character ASCII
        // lacks printed as '?' under C.
        for (const auto& [locale, expected] : {std::pair{"C.UTF-8", c.utf8}, std::pair{"C", c.c}}) {
            setenv("LC_ALL", locale, 1);
            const auto r = tool(c.args);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            // The expected text is searched for rather than compared whole, because query and list
            // print other lines around it.
            EXPECT_NE(r.out.find(expected), std::string::npos) << locale << ": " << r.out;
        }
    }
    unsetenv("LC_ALL");
}

} // namespace
