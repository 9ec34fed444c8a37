/*
 * Formats each command's usage for a terminal of a given width. commandUsage splits the usage
 * string into lines and separates each line's synopsis from a trailing "   (...)" explanation. It
 * wraps both with wrap(), taking the synopsis words from synopsisWords, which keeps bracketed
 * groups whole, and the explanation words from plainWords. fullUsage puts every command's text
 * under "Usage:".
 */
#include "Usage.h"

#include <string_view>
#include <vector>

namespace quorvtool {

namespace {

constexpr std::string_view Lead = "  quorvtool ";
constexpr std::string_view Indent = "      ";
// A synopsis goes on under its first word, as a manual page's does.
constexpr std::string_view SynopsisIndent = "            ";

// Words split at spaces outside brackets, so that "[--wait SECONDS]" stays whole.
std::vector<std::string_view> synopsisWords(std::string_view text) {
    std::vector<std::string_view> words;
    // Bracket nesting depth, so "[--a [--b]]" stays one word; a ']' at depth 0 is ignored.
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // A virtual space after the end flushes the last word.
        const char c = i < text.size() ? text[i] : ' ';
        if (c == '[')
            ++depth;
        else if (c == ']' && depth > 0)
            --depth;
        else if (c == ' ' && depth == 0) {
            // Runs of spaces give no empty words.
            if (i > start)
                words.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return words;
}

std::vector<std::string_view> plainWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == ' ') {
            if (i > start)
                words.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return words;
}

// Fills lines greedily; a word longer than a line is broken at its own spaces.
void wrap(std::string& out, std::string_view first, std::string_view indent,
          const std::vector<std::string_view>& words, std::size_t width) {
    std::string line(first);
    bool lineHasWord = false;
    for (const std::string_view word : words) {
        // Breaks before a word that would pass the width, but never leaves a line without a word.
        if (lineHasWord && line.size() + 1 + word.size() > width) {
            out += line + '\n';
            line = indent;
            lineHasWord = false;
        }
        // Only a word holding spaces, meaning a bracketed group, is split, and only when it does
        // not fit even on a fresh line; a long word without spaces runs past the width.
        if (!lineHasWord && line.size() + word.size() > width && word.find(' ') != std::string_view::npos) {
            for (const std::string_view part : plainWords(word)) {
                if (lineHasWord && line.size() + 1 + part.size() > width) {
                    out += line + '\n';
                    line = indent;
                    lineHasWord = false;
                }
                line += (lineHasWord ? " " : "") + std::string(part);
                lineHasWord = true;
            }
            continue;
        }
        line += (lineHasWord ? " " : "") + std::string(word);
        lineHasWord = true;
    }
    out += line + '\n';
}

} // namespace

std::string commandUsage(const Command& command, std::size_t width) {
    std::string out;
    std::string_view usage = command.usage;
    while (!usage.empty()) {
        const auto nl = usage.find('\n');
        std::string_view line = usage.substr(0, nl);
        usage = nl == std::string_view::npos ? std::string_view() : usage.substr(nl + 1);

        std::string_view explanation;
        // A line without the marker, or one not ending in ')', is all synopsis.
        if (const auto at = line.find("   ("); at != std::string_view::npos && line.back() == ')') {
            // Drops "   (" and the final ')': for "a   (b)", at is 1, so the explanation starts at
            // 5 with length 7 - 1 - 5 = 1, giving "b".
            explanation = line.substr(at + 4, line.size() - at - 5);
            line = line.substr(0, at);
        }
        wrap(out, Lead, SynopsisIndent, synopsisWords(line), width);
        if (!explanation.empty())
            wrap(out, Indent, Indent, plainWords(explanation), width);
    }
    return out;
}

std::string fullUsage(std::size_t width) {
    std::string out = "Usage:\n";
    for (const auto& c : commands())
        out += commandUsage(c, width);
    return out;
}

} // namespace quorvtool
