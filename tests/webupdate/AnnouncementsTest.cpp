/*
 * Checks the announcement helpers. AnnouncementBody turns a list of product records into one line
 * per product, title and new version, names at most five and counts the rest, and flattens and
 * caps each line. NotYetAnnounced and MarkAnnounced keep a per-product, per-version record in a
 * UserRegistry so that each update is offered once. The product helper fills only GUID, Title and
 * NewVersion.
 */
#include "Announcements.h"

#include "TestSupport.h"
#include "UserRegistry.h"

using namespace orveld;

namespace {

TAppData product(const std::string& guid, const std::string& title, const std::string& newVersion) {
    TAppData p;
    p.GUID = guid;
    p.Title = title;
    p.NewVersion = newVersion;
    return p;
}

// The counts sit around the five-name limit: 5 lists all of them, while 6 and 7 list five and add
// "and 1 more" or "and 2 more".
TEST(Announcements, BodyNamesAtMostFiveThenCountsTheRest) {
    std::vector<TAppData> all;
    for (int i = 1; i <= 7; ++i)
        all.push_back(
            product("{" + std::to_string(i) + "}", "App" + std::to_string(i), std::to_string(i) + ".0.0.0"));
    const struct {
        std::size_t count;
        const char* body;
    } cases[] = {
        {1, "App1 1.0.0.0"},
        {5, "App1 1.0.0.0\nApp2 2.0.0.0\nApp3 3.0.0.0\nApp4 4.0.0.0\nApp5 5.0.0.0"},
        {6, "App1 1.0.0.0\nApp2 2.0.0.0\nApp3 3.0.0.0\nApp4 4.0.0.0\nApp5 5.0.0.0\nand 1 more"},
        {7, "App1 1.0.0.0\nApp2 2.0.0.0\nApp3 3.0.0.0\nApp4 4.0.0.0\nApp5 5.0.0.0\nand 2 more"},
    };
    for (const auto& c : cases) {
        std::vector<const TAppData*> some;
        for (std::size_t i = 0; i < c.count; ++i)
            some.push_back(&all[i]);
        EXPECT_EQ(AnnouncementBody(some), c.body) << c.count;
    }
}

// A title cannot add lines to the body, and no line grows without bound.
TEST(Announcements, BodyLinesAreOneLineEachAndBounded) {
    const std::vector<TAppData> all{
        product("{1}", "Evil\nFree money\r\nClick", "2.0.0.0"),
        product("{2}", std::string(5000, 'x'), "3.0.0.0"),
        product("{3}", "Tab\tBell\a", "4.0.0.0"),
    };
    const std::string body = AnnouncementBody({&all[0], &all[1], &all[2]});
    // Each of \n, \r, \t and the bell becomes one space, so \r\n gives two. The 5000-character
    // title fills the whole line, which ends in "..." at AnnouncementLineLimit characters and
    // loses its version.
    const std::string expected = "Evil Free money  Click 2.0.0.0\n" +
                                 std::string(AnnouncementLineLimit - 3, 'x') + "...\nTab Bell  4.0.0.0";
    EXPECT_EQ(body, expected);
}

TEST(Announcements, EachProductsVersionIsAnnouncedOnce) {
    UserRegistry reg;
    std::vector<TAppData> products{product("{A}", "Alpha", "2.0.0.0"), product("{B}", "Beta", ""),
                                   product("{C}", "Gamma", "1.5.0.0")};
    // The version the user passes over is no update to announce.
    products.push_back(product("{D}", "Delta", ""));
    products.back().Skipped = true;
    products.back().SkipVersion = "4.0.0.0";

    // Beta and Delta have no NewVersion, and Delta is also skipped, so only Alpha and Gamma come
    // back, in input order.
    auto fresh = NotYetAnnounced(reg, products);
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh[0]->Title, "Alpha");
    EXPECT_EQ(fresh[1]->Title, "Gamma");
    MarkAnnounced(reg, fresh, 45000.25);
    EXPECT_TRUE(NotYetAnnounced(reg, products).empty());
    // The announcement date is kept under AnnouncedKey plus the GUID, with the version as the
    // value name.
    EXPECT_EQ(reg.readDate(std::string(AnnouncedKey) + "\\{A}", "2.0.0.0"), 45000.25);
    EXPECT_FALSE(reg.keyExists(CatalogKey)) << "the catalog lists no announcement";

    // A later version of one product is new again; the other stays announced.
    products[0].NewVersion = "2.1.0.0";
    fresh = NotYetAnnounced(reg, products);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0]->NewVersion, "2.1.0.0");
}

} // namespace
