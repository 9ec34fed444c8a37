// quorvtool's command-line conventions: help, version, usage texts a terminal shows.

#include "QuorvtoolProcess.h"

#include <sstream>

namespace {

// Splits with std::getline, which drops each '\n'. A last line without a newline still counts, and
// a trailing newline adds no empty line, so each element is one line as a terminal shows it.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(QuorvtoolConventions, UsageLinesFitAnEightyColumnTerminal) {
    const auto r = tool({"--help"});
    ASSERT_EQ(r.exitCode, 0);
    const auto lines = linesOf(r.out);
    // More than 20 lines ensures the width check below runs over the full help text and not just a
    // short error or stub.
    EXPECT_GT(lines.size(), 20u);
    for (const auto& line : lines)
        EXPECT_LE(line.size(), 80u) << line;
    // Bracketed groups are not split between lines, and nothing is lost.
    EXPECT_THAT(r.out, testing::HasSubstr("[--wait SECONDS]"));
    // Both groups must appear whole on one line, so wrapping may only break between groups and
    // never inside brackets.
    EXPECT_THAT(r.out, testing::HasSubstr("[--notes TEXT | --notes-file FILE | --notes-from INDEX]"));
    // A synopsis goes on under the command's name (12 blanks), its explanation below it (6).
    std::size_t continued = 0;
    // Starts at 1 to skip the first line, the heading. Every other line must be one of three
    // kinds. A synopsis has 2 blanks then "quorvtool ", a continuation has exactly 12 blanks, and
    // an explanation has exactly 6.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto& line = lines[i];
        const bool synopsis = line.rfind("  quorvtool ", 0) == 0;
        // Checking the character after the indent keeps the kinds apart. A 12-blank line also
        // starts with 6 blanks, but its line[6] is a blank, so it counts only as a continuation.
        const bool more = line.rfind("            ", 0) == 0 && line[12] != ' ';
        const bool explanation = line.rfind("      ", 0) == 0 && line[6] != ' ';
        EXPECT_TRUE(synopsis || more || explanation) << line;
        continued += more;
    }
    // More than 3 continuations proves long synopses are actually wrapped, not merely short enough
    // to fit.
    EXPECT_GT(continued, 3u);
    EXPECT_THAT(r.out, testing::HasSubstr("  quorvtool reg get KEY NAME\n"));
    EXPECT_THAT(r.out, testing::HasSubstr("      -1, 0 or 1: A is older than, equal to or newer than B\n"));
}

TEST(QuorvtoolConventions, VersionPrintsTheProgramsVersion) {
    const auto r = tool({"--version"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // MatchesRegex must match the whole output: "quorvtool", exactly three dot-separated numbers
    // and one final newline, with nothing on stderr.
    EXPECT_THAT(r.out, testing::MatchesRegex("quorvtool [0-9]+\\.[0-9]+\\.[0-9]+\n"));
    EXPECT_EQ(r.err, "");
}

// "--help" or "-h" anywhere among the arguments wins, even after "keygen -o", whose value it would
// otherwise be. The exit code is 0 and the output is that command's usage only.
TEST(QuorvtoolConventions, CommandHelpPrintsThatCommandsUsageAndRunsNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string has;
    } cases[] = {
        {{"list", "--help"}, "  quorvtool list [--json]\n"},
        {{"reg", "-h"}, "  quorvtool reg delete KEY [NAME]\n"},
        {{"index", "write", "--help"}, "  quorvtool index verify "},
        {{"keygen", "-o", "--help"}, "  quorvtool keygen -o KEYFILE\n"},
    };
    for (const auto& c : cases) {
        const auto r = tool(c.args);
        EXPECT_EQ(r.exitCode, 0) << c.args[0] << ": " << r.err;
        EXPECT_THAT(r.out, testing::StartsWith("Usage:\n"));
        EXPECT_THAT(r.out, testing::HasSubstr(c.has));
        // Only the first word is compared, so "index write --help" may show every "index ..."
        // synopsis (such as index verify) but no other command's.
        const std::string own = "  quorvtool " + c.args[0] + " ";
        for (const auto& line : linesOf(r.out)) {
            if (line.rfind("  quorvtool ", 0) == 0) {
                EXPECT_EQ(line.rfind(own, 0), 0u) << "another command's usage: " << line;
            }
        }
    }
}

TEST(QuorvtoolConventions, AUsageErrorShowsOnlyThatCommandsUsage) {
    const auto r = tool({"pin"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    const auto lines = linesOf(r.err);
    ASSERT_GE(lines.size(), 3u) << r.err;
    EXPECT_THAT(lines[0], testing::StartsWith("quorvtool: "));
    EXPECT_EQ(lines[1], "Usage:");
    EXPECT_EQ(lines[2], "  quorvtool pin GUID");
    EXPECT_LE(lines.size(), 5u) << r.err;
}

} // namespace
