/*
 * Exercises the update-index writer and its two readers as a pair. BuildIndexFile turns an
 * IndexFileRecord into CRLF-terminated markup, and ReadUpdateIndex (the engine reader) and
 * ImportIndexNotes (the notes importer) must both read that text back; each test pins either the
 * exact bytes or the values both sides agree on. Beside the round trip, the tests cover the
 * creation-date and expiry formats, the 32-bit size parser, the one-mebibyte input bound, warnings
 * for entries the readers take unexpectedly, and patch lines tied to the entry before them.
 * Failures surface as IndexError throughout, so tests catch it and compare its message.
 */
#include "IndexFile.h"

#include "HyperParse.h"
#include "Sha256.h"
#include "TestSupport.h"

#include <chrono>
#include <locale>
#include <string>

using orveld::BuildIndexFile;
using orveld::FormatIndexCreated;
using orveld::ImportIndexNotes;
using orveld::IndexEntry;
using orveld::IndexError;
using orveld::IndexFileRecord;
using orveld::ReadIndexSize;
using orveld::ReadUpdateIndex;
using orveld::UpdateIndex;

namespace {

// Counts days since 30 December 1899 and adds the time of day as a fraction. For 19 June 2010 at
// 14:30 this is 40348 whole days plus 52200/86400 = 0.6041666…, which the writer formats as
// 40348.6041666667.
double daysSince1899(std::chrono::year_month_day date, int hour, int minute, int second) {
    using namespace std::chrono;
    const auto day = (sys_days{date} - sys_days{1899y / December / 30}).count();
    // Seconds are summed as integers and divided once by 86400.0, so the only floating-point
    // rounding is in that division.
    return static_cast<double>(day) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// One record that exercises every written field at once: a setup size beyond 32 bits, a portable
// entry, and notes lines holding markup, a quoted URL and an entity, all of which must pass
// through untouched.
IndexFileRecord sampleRecord() {
    IndexFileRecord r;
    r.Created = daysSince1899(std::chrono::year{2010} / 6 / 19, 14, 30, 0);
    r.Version = "2.1.0.340";
    r.SetupName = "MyApp-Setup-2.1.0.340.exe";
    r.SetupSize = 5'000'000'000; // beyond 32 bits: written in full
    r.WritePortable = true;
    r.PortableName = "latest-MyApp.exe";
    r.PortableSize = 912384;
    r.NotesLines = {"<b>New:</b> faster start-up.<br>",
                    "Fixed the <a href=\"https://x.org/17\">crash</a> &amp; more."};
    return r;
}

// Both readers, with the version error turned into a value so that tables
// can compare it.
std::string importNotes(const std::string& body) {
    try {
        return ImportIndexNotes(body);
    } catch (const IndexError& e) {
        // The "error: " prefix keeps a refusal distinguishable from notes text when both are
        // compared in the same string column.
        return std::string("error: ") + e.what();
    }
}

std::string engineNotes(const std::string& body) {
    try {
        return ReadUpdateIndex(body).Notes;
    } catch (const IndexError& e) {
        return std::string("error: ") + e.what();
    }
}

// The expected text fixes the layout: an XML declaration, two spaces of indentation per nesting
// level, CRLF after every line, and each notes line copied verbatim behind six spaces.
TEST(IndexFile, WritesTheExactLines) {
    EXPECT_EQ(BuildIndexFile(sampleRecord()),
              "<?xml version=\"1.0\"?>\r\n"
              "<Quorvanes>\r\n"
              "  <update version=\"1.0\" created=\"40348.6041666667\">\r\n"
              "    <setup file=\"MyApp-Setup-2.1.0.340.exe\" version=\"2.1.0.340\" size=\"5000000000\" />\r\n"
              "    <portable file=\"latest-MyApp.exe\" version=\"2.1.0.340\" size=\"912384\" />\r\n"
              "    <notes format=\"html\">\r\n"
              "      <b>New:</b> faster start-up.<br>\r\n"
              "      Fixed the <a href=\"https://x.org/17\">crash</a> &amp; more.\r\n"
              "    </notes>\r\n"
              "  </update>\r\n"
              "</Quorvanes>\r\n");
}

// WriteSetup and WritePortable drop their entry line independently, while the notes element
// appears in every case, even with no lines.
TEST(IndexFile, WritesOnlyTheWantedEntriesAndNotesLines) {
    struct Case {
        const char* what;
        bool setup;
        bool portable;
        std::vector<std::string> notes;
        std::string middle; // the lines between <update> and </update>
    };
    // The third case shows an empty notes line written as indentation alone. It also shows that CR
    // LF, LF and a lone CR inside one line each split it into separately indented lines, so
    // "a\r\nb\nc\rd" becomes four lines.
    const Case cases[] = {
        {"setup only, no notes",
         true,
         false,
         {},
         "    <setup file=\"s.exe\" version=\" 1.2 \" size=\"0\" />\r\n"
         "    <notes format=\"html\">\r\n    </notes>\r\n"},
        {"portable only",
         false,
         true,
         {"x"},
         "    <portable file=\"p.exe\" version=\" 1.2 \" size=\"7\" />\r\n"
         "    <notes format=\"html\">\r\n      x\r\n    </notes>\r\n"},
        {"empty line and embedded line breaks",
         true,
         false,
         {"", "a\r\nb\nc\rd"},
         "    <setup file=\"s.exe\" version=\" 1.2 \" size=\"0\" />\r\n"
         "    <notes format=\"html\">\r\n      \r\n      a\r\n      b\r\n      c\r\n      d\r\n    "
         "</notes>\r\n"},
    };
    for (const auto& c : cases) {
        IndexFileRecord r;
        // A whole number of days is written with no fractional part, as created="40348" in the
        // expected text.
        r.Created = 40348;
        r.Version = " 1.2 "; // written as typed
        r.WriteSetup = c.setup;
        r.SetupName = "s.exe";
        r.WritePortable = c.portable;
        r.PortableName = "p.exe";
        // SetupSize is left unset, and the expected setup line shows it written as size="0".
        r.PortableSize = 7;
        r.NotesLines = c.notes;
        EXPECT_EQ(BuildIndexFile(r), "<?xml version=\"1.0\"?>\r\n<Quorvanes>\r\n"
                                     "  <update version=\"1.0\" created=\"40348\">\r\n" +
                                         c.middle + "  </update>\r\n</Quorvanes>\r\n")
            << c.what;
    }
}

// The table pins the number format: at most 15 significant digits, trailing zeros and a bare point
// dropped, no exponent even for 1.2e17 or 1e-7, and negative zero printed as 0. For example, 1/3
// becomes 0.333333333333333, and 9.999999999999999e14 rounds at the fifteenth digit up to
// 1000000000000000.
TEST(IndexFile, FormatsTheCreationDate) {
    const struct {
        double days;
        const char* text;
    } cases[] = {
        {40348.604166666667, "40348.6041666667"},
        {40348, "40348"},
        {0, "0"},
        {-0.0, "0"},
        {0.5, "0.5"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {1e-7, "0.0000001"},
        {-1.25, "-1.25"},
        {40348.99999999999999, "40349"},              // rounds up across midnight
        {123456789012345678.0, "123456789012346000"}, // no exponent
        {9.999999999999999e14, "1000000000000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatIndexCreated(c.days), c.text) << c.days;
    // NaN and infinity have no day value, so both are refused with std::invalid_argument rather
    // than IndexError.
    EXPECT_THROW(FormatIndexCreated(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
    EXPECT_THROW(FormatIndexCreated(std::numeric_limits<double>::infinity()), std::invalid_argument);
}

// A global locale with a comma decimal point, a dot thousands separator and groups of three would
// change naive stream formatting. The date text must stay the same under it.
TEST(IndexFile, CreationDateIgnoresALocaleWithDecimalComma) {
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // std::locale takes ownership of the new facet, and locale::global returns the locale it
    // replaces so it can be put back.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    const std::string text = FormatIndexCreated(40348.604166666667);
    // The previous locale is restored before the check, so a failing expectation cannot leave the
    // comma locale in place for later tests.
    std::locale::global(previous);
    EXPECT_EQ(text, "40348.6041666667");
}

// Each case spoils one field of an otherwise valid record. A quote, angle bracket or line break
// inside a written attribute, or an empty required value, must raise IndexError with a message
// naming that field.
TEST(IndexFile, RefusesValuesThatWouldNotReadBack) {
    const struct {
        const char* what;
        void (*spoil)(IndexFileRecord&);
        const char* message;
    } cases[] = {
        {"quote in version", [](IndexFileRecord& r) { r.Version = "2.1\" beta"; }, "version"},
        {"> in setup name", [](IndexFileRecord& r) { r.SetupName = "a>b.exe"; }, "setup file name"},
        {"< in portable name", [](IndexFileRecord& r) { r.PortableName = "a<b.exe"; }, "portable file name"},
        {"line break in a name", [](IndexFileRecord& r) { r.SetupName = "a\nb.exe"; }, "setup file name"},
        {"empty version", [](IndexFileRecord& r) { r.Version.clear(); }, "The version is empty."},
        {"empty portable name", [](IndexFileRecord& r) { r.PortableName.clear(); },
         "portable file name is empty"},
    };
    for (const auto& c : cases) {
        IndexFileRecord r = sampleRecord();
        c.spoil(r);
        try {
            BuildIndexFile(r);
            ADD_FAILURE() << c.what << ": written";
        } catch (const IndexError& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.message)) << c.what;
        }
    }
    // A name that is not written is not checked.
    IndexFileRecord portableOnly = sampleRecord();
    portableOnly.WriteSetup = false;
    portableOnly.SetupName = "bad\"name";
    // With WriteSetup false the setup name is not validated at all, so even a quote in it is
    // accepted.
    EXPECT_NO_THROW(BuildIndexFile(portableOnly));
}

TEST(IndexFile, WrittenFileReadsBackThroughBothReaders) {
    IndexFileRecord r = sampleRecord();
    // A size below 2^31 is used so the engine reader can return it; the sample's five billion
    // would read as no size.
    r.SetupSize = 1843200;
    // The byte \xe9 lies outside ASCII, and the double spaces show whitespace handling: the engine
    // keeps them, while the importer collapses them to one.
    r.NotesLines.push_back("Caf\xe9  <i>two  spaces</i>");
    const std::string file = BuildIndexFile(r);

    const UpdateIndex index = ReadUpdateIndex(file);
    EXPECT_EQ(index.Setup, (IndexEntry{"MyApp-Setup-2.1.0.340.exe", "2.1.0.340", 1843200}));
    EXPECT_EQ(index.Portable, (IndexEntry{"latest-MyApp.exe", "2.1.0.340", 912384}));
    // Lines are joined by their indentation; entities come back decoded.
    EXPECT_EQ(index.Notes,
              "<b>New:</b> faster start-up.<br>      Fixed the <a href=\"https://x.org/17\">crash</a> & "
              "more.      Caf\xe9  <i>two  spaces</i>");
    // The importer replaces each whitespace run, including a line break with the next line's
    // indentation, by a single space.
    EXPECT_EQ(ImportIndexNotes(file),
              "<b>New:</b> faster start-up.<br> Fixed the <a href=\"https://x.org/17\">crash</a> "
              "& more. Caf\xe9 <i>two spaces</i>");

    // A size beyond 32 bits is written, and then read as no size at all.
    EXPECT_EQ(ReadUpdateIndex(BuildIndexFile(sampleRecord())).Setup->Size, std::nullopt);
}

// The digest is given in upper case to show that the writer lowers it, and that the sha256
// attribute follows size on the setup line only.
TEST(IndexFile, WritesAndReadsTheDigestAttribute) {
    const std::string digest = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    IndexFileRecord r = sampleRecord();
    r.SetupSize = 1843200;
    r.SetupSha256 = digest;
    const std::string file = BuildIndexFile(r);
    EXPECT_THAT(file,
                testing::HasSubstr("    <setup file=\"MyApp-Setup-2.1.0.340.exe\" version=\"2.1.0.340\" "
                                   "size=\"1843200\" sha256=\"ba7816bf8f01cfea414140de5dae2223b00361a396177a"
                                   "9cb410ff61f20015ad\" />\r\n"
                                   "    <portable file=\"latest-MyApp.exe\" version=\"2.1.0.340\" "
                                   "size=\"912384\" />\r\n"));

    const UpdateIndex index = ReadUpdateIndex(file);
    EXPECT_EQ(index.Setup->Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // An entry written without a digest reads with an empty Sha256 string rather than failing.
    EXPECT_EQ(index.Portable->Sha256, "");
    // Everything else reads as without the digest.
    IndexEntry withoutDigest = *index.Setup;
    withoutDigest.Sha256.clear();
    EXPECT_EQ(withoutDigest, (IndexEntry{"MyApp-Setup-2.1.0.340.exe", "2.1.0.340", 1843200}));
    r.SetupSha256.clear();
    // Notes from both readers match those of the same file without the digest, so the new
    // attribute does not leak into notes text.
    EXPECT_EQ(index.Notes, ReadUpdateIndex(BuildIndexFile(r)).Notes);
    EXPECT_EQ(ImportIndexNotes(file), ImportIndexNotes(BuildIndexFile(r)));

    for (const std::string& bad :
         {digest.substr(1), digest + "0", digest.substr(0, 63) + "\"", std::string(64, 'x')}) {
        IndexFileRecord b = sampleRecord();
        b.PortableSha256 = bad;
        EXPECT_THROW(BuildIndexFile(b), IndexError) << bad;
        b.WritePortable = false; // a digest that is not written is not checked
        EXPECT_NO_THROW(BuildIndexFile(b)) << bad;
    }
}

// Both readers apply the same check: each update tag present must carry a version attribute whose
// value is exactly 1.0. Tag and attribute names match case-insensitively, quotes are optional, and
// a body with no update tag passes.
TEST(IndexFile, ChecksTheFormatVersionInBothReaders) {
    const std::string error = "error: Invalid or unsupported Index version specified";
    const struct {
        const char* update;
        bool accepted;
    } cases[] = {
        {"<update version=\"1.0\">", true},
        {"<update version=1.0>", true},
        {"<Update Version=\"1.0\" created=\"1\">", true},
        {"<UPDATE created=\"1\" VERSION=\"1.0\" extra=x>", true},
        {"", true}, // no update tag at all
        {"<update version=\"1.00\">", false},
        {"<update version=\"1.0 \">", false},
        {"<update version=\"\">", false},
        {"<update>", false},
        {"<update version = \"1.0\">", false}, // spaced "=" gives three parameters
        {"<update version=\"1.0\"><update version=\"2.0\">", false},
    };
    for (const auto& c : cases) {
        // Every case sits in the same body, so an accepted version yields the notes text hi and a
        // refused one yields the helpers' error string.
        const std::string body =
            std::string("<?xml version=\"1.0\"?><Q>") + c.update + "<notes>hi</notes></Q>";
        EXPECT_EQ(engineNotes(body), c.accepted ? "hi" : error) << c.update;
        EXPECT_EQ(importNotes(body), c.accepted ? "hi" : error) << c.update;
    }
}

// Entry tags match case-insensitively and attribute order is free. A later setup replaces the
// earlier one entirely, so its size comes only from its own tag.
TEST(IndexFile, EngineRemembersTheLastEntryOfEachKind) {
    const std::string body = "<update version=\"1.0\">"
                             "<setup file=a.exe version=1 size=10 />"
                             "<portable file=\"p.exe\" version=\"1\" />"
                             "<SETUP Size=\"2147483648\" VERSION=\"2.0\" File=\"b.exe\" />";
    const UpdateIndex index = ReadUpdateIndex(body);
    // The size 2147483648 is one past INT32_MAX, so the replacing setup has no size. It is still
    // Usable, which needs only a non-empty file and version, as the three false cases below show.
    EXPECT_EQ(index.Setup, (IndexEntry{"b.exe", "2.0", std::nullopt}));
    EXPECT_EQ(index.Portable, (IndexEntry{"p.exe", "1", std::nullopt}));
    EXPECT_TRUE(index.Setup->Usable());

    EXPECT_FALSE((IndexEntry{"", "1", 5}).Usable());
    EXPECT_FALSE((IndexEntry{"a.exe", "", 5}).Usable());
    EXPECT_FALSE(ReadUpdateIndex("<setup file=\"a.exe\" size=1>").Setup->Usable());
}

// The filter's first flag reads setup entries and its second reads portable entries.
TEST(IndexFile, FiltersFollowTheUpdateMode) {
    const std::string body = "<setup file=s version=1><portable file=p version=1>"
                             "<notes>n <setup file=t version=2> m</notes>";
    const UpdateIndex setupOnly = ReadUpdateIndex(body, {true, false});
    // With setup entries read, the setup tag inside the notes becomes the entry and replaces the
    // earlier one. It is also cut out of the notes, leaving the spaces around it, so "n <setup …>
    // m" becomes "n  m".
    EXPECT_EQ(setupOnly.Setup, (IndexEntry{"t", "2", std::nullopt}));
    EXPECT_EQ(setupOnly.Portable, std::nullopt);
    EXPECT_EQ(setupOnly.Notes, "n  m");

    // A tag that the mode does not read is simply part of the notes.
    const UpdateIndex portableOnly = ReadUpdateIndex(body, {false, true});
    EXPECT_EQ(portableOnly.Setup, std::nullopt);
    EXPECT_EQ(portableOnly.Portable, (IndexEntry{"p", "1", std::nullopt}));
    EXPECT_EQ(portableOnly.Notes, "n <setup file=t version=2> m");

    // The importer reads no entries, so it keeps that tag too.
    EXPECT_EQ(ImportIndexNotes(body), "n <setup file=t version=2> m");
}

// Each case gives engine notes and importer notes side by side. They differ only where the
// importer collapses whitespace runs; both decode entities once, so &amp;amp; becomes &amp;.
TEST(IndexFile, CollectsNotes) {
    const struct {
        const char* what;
        std::string body;
        std::string engine;
        std::string imported;
    } cases[] = {
        {"two lines joined, <br> and bold kept",
         "<notes format=\"html\">\r\n      First line.<br>\r\n      <b>Bold</b> second.\r\n    </notes>",
         "First line.<br>      <b>Bold</b> second.", "First line.<br> <b>Bold</b> second."},
        {"raw tag text kept, quotes and case as written",
         "<notes><A HREF=\"x y\"  target=_blank>go</a></notes>", "<A HREF=\"x y\"  target=_blank>go</a>",
         "<A HREF=\"x y\" target=_blank>go</a>"},
        {"entities decoded", "<notes>&lt;b&gt; &amp;amp; &#65;&nbsp;</notes>", "<b> &amp; A", "<b> &amp; A"},
        {"collecting stops and starts again", "<notes>a</notes> outside <notes>b</notes>", "ab", "ab"},
        {"unterminated notes run to the end", "<notes> open <b", "open <b>", "open <b>"},
        {"no notes", "<update version=\"1.0\"> text </update>", "", ""},
        {"only spaces", "<notes>      </notes>", "", ""},
        {"an HTML error page is no index",
         "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>", "", ""},
    };
    // The unterminated case shows that an unclosed tag at the end is completed with > and leading
    // whitespace is dropped, giving "open <b>".
    for (const auto& c : cases) {
        EXPECT_EQ(engineNotes(c.body), c.engine) << c.what;
        EXPECT_EQ(importNotes(c.body), c.imported) << c.what;
    }
    // The last case, an HTTP error page, also yields no entries, so HTML served in place of the
    // index reads as empty.
    const UpdateIndex page = ReadUpdateIndex(cases[std::size(cases) - 1].body);
    EXPECT_EQ(page.Setup, std::nullopt);
    EXPECT_EQ(page.Portable, std::nullopt);
}

TEST(IndexFile, ReadsATruncatedFileAsFarAsItGoes) {
    const std::string file = BuildIndexFile(sampleRecord());
    // The cut keeps the setup tag up to its closing quote and a space but not the >, so the tag is
    // unterminated yet still read. The portable line is gone entirely, and the size is nullopt
    // because the sample's size exceeds 32 bits.
    const std::string cut = file.substr(0, file.find("\" />") + 2); // inside the setup tag
    const UpdateIndex index = ReadUpdateIndex(cut);
    EXPECT_EQ(index.Setup, (IndexEntry{"MyApp-Setup-2.1.0.340.exe", "2.1.0.340", std::nullopt}));
    EXPECT_EQ(index.Portable, std::nullopt);
}

// A size must be the whole attribute value: one optional sign, then decimal digits, with leading
// zeros allowed but no spaces, prefixes or fractions. It must also fit std::int32_t, so 2147483647
// and -2147483648 read, while anything one beyond either bound reads as nullopt.
TEST(IndexFile, ReadsSizeAsA32BitSignedDecimal) {
    const struct {
        const char* text;
        std::optional<std::int32_t> size;
    } cases[] = {
        {"0", 0},
        {"1843200", 1843200},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"+12", 12},
        {"-5", -5},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"12a", std::nullopt},
        {"0x10", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadIndexSize(c.text), c.size) << '"' << c.text << '"';
}

TEST(IndexFile, RefusesABodyLargerThanOneMebibyteBeforeTokenizing) {
    int yields = 0;
    // The hook counts yields from the tokenizer, which shows whether tokenizing began.
    // SetYieldHook returns the previous hook so it can be restored at the end.
    const auto previous = orveld::THyperParse::SetYieldHook([&yields] { ++yields; });

    // Version 2.0 would itself be refused once tokenized, so finding "too large" in the message
    // shows the size check ran first.
    std::string body = "<update version=\"2.0\"><notes>";
    // resize pads with x to one byte over the limit, and the unclosed notes element makes every
    // padding byte notes text.
    body.resize(orveld::MaxIndexSize + 1, 'x');
    try {
        ReadUpdateIndex(body);
        ADD_FAILURE() << "accepted";
    } catch (const IndexError& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("too large"));
    }
    EXPECT_THROW(ImportIndexNotes(body), IndexError);
    EXPECT_EQ(yields, 0); // refused without tokenizing

    body = "<update version=\"1.0\"><notes>";
    body.resize(orveld::MaxIndexSize, 'x');
    // At exactly MaxIndexSize the body is accepted. Since the notes never close, they run from the
    // first x to the end, so their length is MaxIndexSize minus that x's offset.
    EXPECT_EQ(ReadUpdateIndex(body).Notes.size(), orveld::MaxIndexSize - body.find('x'));
    EXPECT_GT(yields, 0);

    // A failed EXPECT above does not end the test, and the expected IndexError is caught, so
    // execution reaches this restore.
    orveld::THyperParse::SetYieldHook(previous);
}

// LoadIndexFile returns the file bytes unchanged when they fit the bound. A file of exactly
// MaxIndexSize bytes loads, while one byte more is refused with a message giving the bound as
// 1048576 bytes.
TEST(IndexFile, LoadsLocalFilesWithinTheBound) {
    using testsupport::testDir;
    const std::string path = testDir() + "/MyApp-Setup.xml";
    testsupport::writeFile(path, BuildIndexFile(sampleRecord()));
    EXPECT_EQ(orveld::LoadIndexFile(path), BuildIndexFile(sampleRecord()));

    // A file of spaces at exactly the bound must load whole, showing the limit is inclusive.
    testsupport::writeFile(path, std::string(orveld::MaxIndexSize, ' '));
    EXPECT_EQ(orveld::LoadIndexFile(path).size(), orveld::MaxIndexSize);

    const struct {
        std::string path;
        std::string content; // written when not empty
        std::string message;
    } failures[] = {
        {testDir() + "/absent.xml", "", "Cannot open file \"" + testDir() + "/absent.xml\". No such file"},
        {testDir(), "", "Cannot read file"},
        {testDir() + "/big.xml", std::string(orveld::MaxIndexSize + 1, ' '), "is larger than 1048576 bytes"},
    };
    for (const auto& f : failures) {
        // Only the oversized case writes content: the missing file must stay absent, and the test
        // directory already exists.
        if (!f.content.empty())
            testsupport::writeFile(f.path, f.content);
        try {
            orveld::LoadIndexFile(f.path);
            ADD_FAILURE() << f.path << " loaded";
        } catch (const IndexError& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(f.message));
        }
    }
}

// Expiry text is strictly YYYY-MM-DDTHH:MM:SSZ in UTC, with upper-case T and Z, no offset and
// calendar-valid fields. So 2028-02-29 23:59:59 parses as one second before 1 March, while
// 2027-02-29, month 13, hour 24 and minute or second 60 are refused.
TEST(IndexFile, ExpiryIsAUtcDateTimeToTheSecond) {
    using namespace std::chrono;
    const sys_seconds when = sys_days(2027y / January / 31) + 8h + 5min + 9s;
    EXPECT_EQ(orveld::FormatIndexExpiry(when), "2027-01-31T08:05:09Z");
    EXPECT_EQ(orveld::ParseIndexExpiry("2027-01-31T08:05:09Z"), when);
    EXPECT_EQ(orveld::ParseIndexExpiry("2028-02-29T23:59:59Z"), sys_days(2028y / March / 1) - 1s);
    for (const char* bad :
         {"", "2027-01-31", "2027-01-31T08:05:09", "2027-01-31T08:05:09+00:00", "2027-01-31 08:05:09Z",
          "2027-01-31t08:05:09z", "2027-02-29T00:00:00Z", "2027-13-01T00:00:00Z", "2027-01-31T24:00:00Z",
          "2027-01-31T08:60:00Z", "2027-01-31T08:05:60Z", " 2027-01-31T08:05:09Z", "+027-01-31T08:05:09Z"})
        EXPECT_EQ(orveld::ParseIndexExpiry(bad), std::nullopt) << bad;

    // Written after `created`; the readers pass over it.
    IndexFileRecord r = sampleRecord();
    r.Expires = when;
    const std::string text = BuildIndexFile(r);
    EXPECT_THAT(text, testing::HasSubstr("  <update version=\"1.0\" created=\"40348.6041666667\" "
                                         "expires=\"2027-01-31T08:05:09Z\">\r\n"));
    EXPECT_EQ(ReadUpdateIndex(text).Setup, ReadUpdateIndex(BuildIndexFile(sampleRecord())).Setup);
    EXPECT_EQ(importNotes(text), importNotes(BuildIndexFile(sampleRecord())));
    // ReadIndexExpiry finds the value written into the update tag and gives nullopt when the
    // attribute is absent.
    EXPECT_EQ(orveld::ReadIndexExpiry(text), when);
    EXPECT_EQ(orveld::ReadIndexExpiry(BuildIndexFile(sampleRecord())), std::nullopt);
}

// Across every update tag, wherever it stands and even inside notes, the earliest expiry wins. An
// expires attribute on another tag such as setup is ignored, and a value that does not parse
// throws IndexError quoting it rather than reading as absent.
TEST(IndexFile, ReadsTheEarliestExpiryOfAnyUpdateTag) {
    using namespace std::chrono;
    const struct {
        const char* body;
        std::optional<sys_seconds> expires;
        const char* error;
    } cases[] = {
        {"<update version=1.0>", std::nullopt, ""},
        {"<UPDATE Version=1.0 EXPIRES=2027-01-31T00:00:00Z>", sys_days(2027y / January / 31), ""},
        {"<update expires=\"2030-01-01T00:00:00Z\"><update expires=\"2027-01-31T00:00:00Z\">",
         sys_days(2027y / January / 31), ""},
        {"<notes><update expires=2027-01-31T00:00:00Z></notes>", sys_days(2027y / January / 31), ""},
        {"<setup expires=2027-01-31T00:00:00Z>", std::nullopt, ""},
        {"<update expires=>", std::nullopt, "gives the expiry \"\", which is not a UTC date-time"},
        {"<update expires=tomorrow>", std::nullopt, "gives the expiry \"tomorrow\""},
    };
    // An empty error string marks a case that must not throw. Each branch checks that the other
    // branch was not the expected one.
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(orveld::ReadIndexExpiry(c.body), c.expires) << c.body;
            EXPECT_STREQ(c.error, "") << c.body;
        } catch (const IndexError& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.error)) << c.body;
            EXPECT_STRNE(c.error, "") << c.body;
        }
    }
}

// SetIndexExpiry must produce exactly what BuildIndexFile writes with Expires set. Applying it
// again with a later time replaces the old value rather than adding a second one.
TEST(IndexFile, SetsTheExpiryOfAWrittenIndex) {
    using namespace std::chrono;
    const sys_seconds first = sys_days(2027y / January / 31);
    const sys_seconds second = sys_days(2027y / March / 1) + 12h;
    const std::string plain = BuildIndexFile(sampleRecord());
    const std::string expiring = orveld::SetIndexExpiry(plain, first);
    IndexFileRecord r = sampleRecord();
    r.Expires = first;
    EXPECT_EQ(expiring, BuildIndexFile(r)); // as if written with it
    IndexFileRecord later = sampleRecord();
    later.Expires = second;
    EXPECT_EQ(orveld::SetIndexExpiry(expiring, second), BuildIndexFile(later));

    // Any way the tag is written; only that tag changes.
    const struct {
        std::string before;
        std::string after;
    } cases[] = {
        {"<x><Update  Version=1.0 expires=\"2020-01-01T00:00:00Z\" a=\"b c\"><y>",
         "<x><Update Version=1.0 a=\"b c\" expires=\"2027-01-31T00:00:00Z\"><y>"},
        {"< update version=1.0 />", "<update version=1.0 expires=\"2027-01-31T00:00:00Z\" />"},
        {"<update>\r\n<update version=1.0>", "<update expires=\"2027-01-31T00:00:00Z\">\r\n<update "
                                             "version=1.0 expires=\"2027-01-31T00:00:00Z\">"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orveld::SetIndexExpiry(c.before, first), c.after) << c.before;

    // With no update tag there is nothing to set, and this is an error rather than an unchanged
    // copy.
    EXPECT_THROW(orveld::SetIndexExpiry("<setup file=a.exe version=1>", first), IndexError);
    // An unclosed quote would swallow the new attribute.
    EXPECT_THROW(orveld::SetIndexExpiry("<update version=\"1.0>", first), IndexError);
}

// IndexWarnings reports each entry that the readers take although the markup around it suggests it
// is overridden or hidden. Each warning carries a 1-based line number counted by CRLF.
TEST(IndexFile, WarnsOfEntriesAMakerProbablyDidNotMean) {
    const std::string head = "<?xml version=\"1.0\"?>\r\n<Quorvanes>\r\n  <update version=\"1.0\">\r\n";
    const std::string tail = "  </update>\r\n</Quorvanes>\r\n";
    const std::string setup = "    <setup file=\"a.exe\" version=\"2\" />\r\n";
    const std::string notes = "    <notes format=\"html\">\r\n      New.\r\n    </notes>\r\n";
    const struct {
        const char* what;
        std::string body;
        std::vector<std::string> warnings;
    } cases[] = {
        {"as written", BuildIndexFile(sampleRecord()), {}},
        {"one of each",
         head + setup + "    <portable file=\"b.exe\" version=\"2\" />\r\n" + notes + tail,
         {}},
        {"a plain comment", head + "    <!-- old: a.exe -->\r\n" + setup + notes + tail, {}},
        {"a comment holding a > but no entry", head + setup + "    <!-- 1 -> 2 -->\r\n" + notes + tail, {}},
        {"two setups",
         head + setup + setup + notes + tail,
         {"line 5: another setup entry; only the last one in the file counts."}},
        {"three portables",
         head +
             "<portable file=a version=1><portable file=b version=1>\r\n"
             "<portable file=c version=1>" +
             notes + tail,
         {"line 4: another portable entry; only the last one in the file counts.",
          "line 5: another portable entry; only the last one in the file counts."}},
        {"an entry inside the notes",
         head +
             "    <notes format=\"html\">\r\n      <setup file=\"b.exe\" version=\"3\" />\r\n    "
             "</notes>\r\n" +
             tail,
         {"line 5: a setup entry stands inside the notes; it counts as an entry, not as notes text."}},
        {"an old entry commented out with ->",
         head + "    <!-- old -> <setup file=\"old.exe\" version=\"1\" /> -->\r\n" + setup + notes + tail,
         {"line 4: a setup entry follows a comment that holds \">\"; the comment ends at that \">\", so the "
          "entry counts.",
          "line 5: another setup entry; only the last one in the file counts."}},
        {"a comment holding > that never closes",
         head + "    <!-- 1 -> 2\r\n    <portable file=\"p.exe\" version=\"1\" />\r\n" + notes + tail,
         {"line 5: a portable entry follows a comment that holds \">\"; the comment ends at that \">\", so "
          "the "
          "entry counts."}},
        // Where XML sees text and the readers, ending at the first ">", see the
        // only entry of the file: the one that runs.
        {"a CDATA section holding >",
         head + "    <![CDATA[ a > b <setup file=\"x.exe\" version=\"9\" /> ]]>\r\n" + notes + tail,
         {"line 4: a setup entry stands inside a CDATA section, where XML sees no entry; these readers see "
          "it, so the entry counts."}},
        {"a processing instruction holding >",
         head + "    <?build a > b <portable file=\"x.exe\" version=\"9\" /> ?>\r\n" + notes + tail,
         {"line 4: a portable entry stands inside a processing instruction, where XML sees no entry; these "
          "readers see it, so the entry counts."}},
        {"a DOCTYPE with an internal subset",
         "<?xml version=\"1.0\"?>\r\n<!DOCTYPE Quorvanes [\r\n  <!ENTITY e \"a > b <setup file='x.exe' "
         "version='9'>\">\r\n]>\r\n<Quorvanes>\r\n  <update version=\"1.0\">\r\n" +
             notes + tail,
         {"line 3: a setup entry stands inside the DOCTYPE declaration, where XML sees no entry; these "
          "readers see it, so the entry counts."}},
        {"a quoted attribute outside the notes",
         head + "    <meta note=\"a > b <setup file='x.exe' version='9'> \" />\r\n" + notes + tail,
         {"line 4: a setup entry stands inside a quoted attribute value, where XML sees no entry; these "
          "readers see it, so the entry counts."}},
        {"a quoted attribute in single quotes",
         head + "    <meta note='a > <portable file=x.exe version=9>' />\r\n" + notes + tail,
         {"line 4: a portable entry stands inside a quoted attribute value, where XML sees no entry; these "
          "readers see it, so the entry counts."}},
        {"quotes in unquoted notes markup are no attribute",
         head + setup +
             "    <notes>\r\n      <a href=x title=it's>link</a> \" <b>\"</b>\r\n    </notes>\r\n" +
             "    <portable file=\"p.exe\" version=\"2\" />\r\n" + tail,
         {}},
        {"a comment and the XML declaration", head + "<!-- note -->" + setup + notes + tail, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orveld::IndexWarnings(c.body), c.warnings) << c.what;
    // Each hidden entry above is one the readers take.
    const std::string hidden =
        head + "    <![CDATA[ a > b <setup file=\"x.exe\" version=\"9\" /> ]]>\r\n" + tail;
    // ASSERT stops the test before Setup is dereferenced if the hidden entry was not read.
    ASSERT_TRUE(orveld::ReadUpdateIndex(hidden).Setup);
    EXPECT_EQ(orveld::ReadUpdateIndex(hidden).Setup->File, "x.exe");
}

} // namespace

namespace {

// Two fixed 64-character hex strings give patch digests a valid length and form.
const std::string HexA(64, 'a');
const std::string HexB(64, 'b');

// Builds a patch line with a fixed base digest and size 300. An empty sha256 omits that attribute,
// so a test can show such a patch is ignored.
std::string patchTag(const std::string& from, const std::string& file, const std::string& sha256 = HexB) {
    return "<patch from=\"" + from + "\" base-sha256=\"" + HexA + "\" file=\"" + file + "\" size=\"300\"" +
           (sha256.empty() ? std::string() : " sha256=\"" + sha256 + "\"") + " />";
}

// Flattens an entry's patches to From>File strings so a whole list compares in one expectation; an
// absent entry gives an empty list.
std::vector<std::string> patchFiles(const std::optional<IndexEntry>& entry) {
    std::vector<std::string> files;
    if (entry)
        for (const auto& p : entry->Patches)
            files.push_back(p.From + ">" + p.File);
    return files;
}

} // namespace

// Patch lines are written right after the entry line they belong to and read back in that order
// onto that entry. The entry's own fields and both readers' notes stay as they were without
// patches.
TEST(IndexFile, WritesPatchLinesAfterTheirEntryAndReadsThemBack) {
    IndexFileRecord r = sampleRecord();
    r.SetupSize = 1500;
    r.SetupPatches = {{"2.0.0.0", HexA, "setup.from-2.0.0.0.zst", 300, HexB},
                      {"1.9.0.0", std::string(64, 'C'), "setup.from-1.9.0.0.zst", 400, HexB}};
    r.PortablePatches = {{"2.0.0.0", HexB, "portable.from-2.0.0.0.zst", 200, HexA}};
    const std::string text = BuildIndexFile(r);
    EXPECT_NE(text.find("    <setup file=\"MyApp-Setup-2.1.0.340.exe\" version=\"2.1.0.340\" size=\"1500\" />\r\n"
                        "    <patch from=\"2.0.0.0\" base-sha256=\"" +
                        HexA + "\" file=\"setup.from-2.0.0.0.zst\" size=\"300\" sha256=\"" + HexB + "\" />\r\n"),
              std::string::npos)
        << text;
    // Digests are written in lower case whatever was given.
    EXPECT_NE(text.find("base-sha256=\"" + std::string(64, 'c') + "\""), std::string::npos);

    const UpdateIndex index = ReadUpdateIndex(text);
    ASSERT_TRUE(index.Setup && index.Portable);
    EXPECT_EQ(patchFiles(index.Setup),
              (std::vector<std::string>{"2.0.0.0>setup.from-2.0.0.0.zst", "1.9.0.0>setup.from-1.9.0.0.zst"}));
    EXPECT_EQ(index.Setup->Patches[0].Size, 300);
    // BaseSha256 is held in a form that Sha256Hex turns back into lower-case hex.
    EXPECT_EQ(orveld::Sha256Hex(index.Setup->Patches[0].BaseSha256), HexA);
    EXPECT_EQ(patchFiles(index.Portable), (std::vector<std::string>{"2.0.0.0>portable.from-2.0.0.0.zst"}));
    // The entries themselves read as they did without patches.
    EXPECT_EQ(index.Setup->File, "MyApp-Setup-2.1.0.340.exe");
    EXPECT_EQ(index.Notes, ReadUpdateIndex(BuildIndexFile(sampleRecord())).Notes);
    EXPECT_EQ(ImportIndexNotes(text), ImportIndexNotes(BuildIndexFile(sampleRecord())));

    // A patch with no digest, a quote in its file name or a zero size is refused at write time.
    // Each case starts from a fresh copy of the good record.
    IndexFileRecord bad = r;
    bad.SetupPatches[0].Sha256.clear();
    EXPECT_THROW(BuildIndexFile(bad), IndexError);
    bad = r;
    bad.SetupPatches[0].File = "a\"b";
    EXPECT_THROW(BuildIndexFile(bad), IndexError);
    bad = r;
    bad.SetupPatches[0].Size = 0;
    EXPECT_THROW(BuildIndexFile(bad), IndexError);
}

// Each patch attaches only to the most recent entry of a kind the filter reads. A patch with no
// such entry before it is dropped, and is never taken as an entry itself.
TEST(IndexFile, APatchIsNeverAnEntryAndBelongsOnlyToTheEntryBeforeIt) {
    const std::string head = "<Quorvanes><update version=\"1.0\">";
    const std::string setup = "<setup file=\"s.exe\" version=\"2.0.0.0\" size=\"1500\" />";
    const std::string portable = "<portable file=\"p.exe\" version=\"2.0.0.0\" size=\"900\" />";
    const std::string tail = "</update></Quorvanes>";
    struct Case {
        const char* what;
        std::string body;
        orveld::IndexEntryFilter filter;
        bool setupRead;
        std::vector<std::string> setupPatches;
        std::vector<std::string> portablePatches;
        std::string notes;
    };
    // An empty filter {} reads both kinds, as the case holding a setup and a portable shows.
    const Case cases[] = {
        {"only patches: no entry at all", head + patchTag("1.0.0.0", "x.zst") + tail, {}, false, {}, {}, ""},
        {"before any entry: nobody's", head + patchTag("1.0.0.0", "x.zst") + setup + tail, {}, true, {}, {}, ""},
        {"each entry its own", head + setup + patchTag("1.0.0.0", "s.zst") + portable + patchTag("1.0.0.0", "p.zst") + tail,
         {}, true, {"1.0.0.0>s.zst"}, {"1.0.0.0>p.zst"}, ""},
        {"a left-out setup's patch does not join the portable",
         head + portable + setup + patchTag("1.0.0.0", "s.zst") + tail, {false, true}, false, {}, {}, ""},
        {"a later setup starts without the earlier one's patches",
         head + setup + patchTag("1.0.0.0", "old.zst") + setup + patchTag("1.5.0.0", "new.zst") + tail, {}, true,
         {"1.5.0.0>new.zst"}, {}, ""},
        {"without sha256: ignored", head + setup + patchTag("1.0.0.0", "s.zst", "") + tail, {}, true, {}, {}, ""},
        {"a sha256 that is no digest: ignored", head + setup + patchTag("1.0.0.0", "s.zst", "12ab") + tail, {},
         true, {}, {}, ""},
        {"inside the notes: notes text",
         head + setup + "<notes>New " + patchTag("1.0.0.0", "n.zst") + "</notes>" + tail, {}, true, {}, {},
         "New <patch from=\"1.0.0.0\" base-sha256=\"" + HexA + "\" file=\"n.zst\" size=\"300\" sha256=\"" + HexB +
             "\" />"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const UpdateIndex index = ReadUpdateIndex(c.body, c.filter);
        EXPECT_EQ(index.Setup.has_value(), c.setupRead);
        // Any entry that is read must be the fixed setup or portable line, never a patch taken for
        // one.
        if (index.Setup) {
            EXPECT_EQ(index.Setup->File, "s.exe");
        }
        if (index.Portable) {
            EXPECT_EQ(index.Portable->File, "p.exe");
        }
        EXPECT_EQ(patchFiles(index.Setup), c.setupPatches);
        EXPECT_EQ(patchFiles(index.Portable), c.portablePatches);
        EXPECT_EQ(index.Notes, c.notes);
    }
}
