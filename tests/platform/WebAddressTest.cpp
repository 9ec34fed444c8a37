/*
 * Checks that IsWebAddress accepts only the http and https schemes, in any letter case, and that
 * IsMailAddress accepts only mailto. Near-miss schemes, a leading space, an unclosed host bracket,
 * other schemes, a bare fragment and empty text are all rejected. Each URI goes through both
 * predicates, so no case counts as both.
 */
#include "WebAddress.h"

#include <gtest/gtest.h>

namespace {

TEST(WebAddress, OnlyRealWebAndMailAddressesOpen) {
    const struct {
        const char* uri;
        bool web;
        bool mail;
    } cases[] = {
        {"http://example.test/notes", true, false},
        {"HTTPS://example.test/", true, false},
        {"httpx://example.test/", false, false},
        {"http-foo:bar", false, false},
        {"https+x://example.test/", false, false},
        {" http://example.test/", false, false},
        {"http://[::1", false, false},
        {"mailto:support@example.test", false, true},
        {"MAILTO:support@example.test", false, true},
        {"mailtox:support@example.test", false, false},
        {"file:///etc/passwd", false, false},
        {"ftp://example.test/", false, false},
        {"#details", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        // The text is built with fromLatin1, so the table's plain byte strings become QStrings
        // unchanged.
        EXPECT_EQ(orveld::IsWebAddress(QString::fromLatin1(c.uri)), c.web);
        EXPECT_EQ(orveld::IsMailAddress(QString::fromLatin1(c.uri)), c.mail);
    }
}

} // namespace
