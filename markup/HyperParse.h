#pragma once

// A small, forgiving tokenizer for HTML-like text. It cuts a string into an
// ordered list of items, each either a tag (the text between "<" and ">") or a
// run of plain text, splits every tag into an upper-cased name and parameters,
// and decodes character entities in text runs. It never validates structure:
// it pairs no tags, nests nothing and accepts every input without failing.
//
// There is no XML parser in the system: update index files, release notes and
// every link label caption are read as a sequence of these items.
//
// Text is 8-bit (Windows-1252) in std::string; a decoded character reference
// yields the byte with that code. Codes 0 to 31 and 160 (the non-breaking space)
// decode to a plain space. A numeric reference outside 0 to 255 stays as written.
//
// Threading: an instance is used by one thread at a time; instances share no
// mutable state except the yield hook, which the host installs once at start-up.
//
// Typical use:
//
//     orveld::THyperParse parser;
//     parser.Parse(text);
//     for (int i = 0; i < parser.Count(); ++i) {
//         const orveld::THtmlInfo& item = parser.Items(i);
//         if (item.IsTag() && item.Name() == "A")
//             openLink(item.ParamValue("href"));
//     }

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orveld {

// One parameter of a tag.
struct THtmlParameter {
    // The token exactly as read from the tag text, quotes included; for a
    // comment, the comment text.
    std::string Raw;
    // The part of the token before its first "="; the whole token when it has
    // none. Case as written.
    std::string Name;
    // The part after the first "=" with every double quote removed; empty when
    // the token has no "=".
    std::string Value;
};

// One item: a tag or a run of text.
class THtmlInfo {
public:
    explicit THtmlInfo(bool isTag) : m_isTag(isTag) {}

    // True for a tag item, false for a text item.
    bool IsTag() const { return m_isTag; }

    // Tag items: the first token of the tag text with ASCII a-z upper-cased
    // ("A", "/A", "BR", "?XML"; a comment's name begins with "!--").
    // Text items: empty.
    const std::string& Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }

    // Tag items: the raw text between "<" and ">", without the brackets and
    // without characters below code 32. Text items: the run with its entities
    // decoded.
    const std::string& Data() const { return m_data; }
    void SetData(std::string data) { m_data = std::move(data); }

    // The tag's parameters in the order written; always empty for text items.
    int ParamCount() const { return static_cast<int>(m_params.size()); }
    // The caller keeps index within 0 to ParamCount() - 1.
    const THtmlParameter& Param(int index) const { return m_params[static_cast<std::size_t>(index)]; }
    const std::vector<THtmlParameter>& Params() const { return m_params; }
    // Appends an empty parameter and returns it.
    THtmlParameter& AddParam();

    // Value of the first parameter whose Name equals name ignoring ASCII case;
    // empty when there is none. Names are neither trimmed nor upper-cased, so
    // ParamValue("href") and ParamValue("HREF") find the same parameter.
    std::string ParamValue(std::string_view name) const;

private:
    friend class THyperParse;

    bool m_isTag;
    std::string m_name;
    std::string m_data;
    std::vector<THtmlParameter> m_params;
};

// The tokenizer and the owner of its items.
class THyperParse {
public:
    // Called after every 512th character of a Parse, on the parsing thread. The
    // GUI programs install one that processes pending events so that a long
    // input keeps the window responsive; that may re-enter the caller. Without
    // a hook (the default, and in every non-GUI program) nothing happens.
    using YieldHook = std::function<void()>;
    // Installs the process-wide hook and returns the previous one.
    static YieldHook SetYieldHook(YieldHook hook);

    // Empties Items, then cuts text into items. Accepts every input; only
    // memory exhaustion throws, and the items made so far then stay.
    void Parse(std::string_view text);
    // Drops every item.
    void Clear() { m_items.clear(); }

    int Count() const { return static_cast<int>(m_items.size()); }
    // The caller keeps index within 0 to Count() - 1. References stay valid
    // until the next Parse or Clear.
    const THtmlInfo& Items(int index) const { return m_items[static_cast<std::size_t>(index)]; }
    const std::vector<THtmlInfo>& Items() const { return m_items; }

    // The building blocks of Parse, usable on their own.
    //
    // Splits a tag item's Data into its Name and parameters.
    static void ParseTag(THtmlInfo& item);
    // Decodes the character entities of a text run ("&amp;", "&#169;", "&#x4A;").
    // Linear in the length of text.
    static std::string DecodeEntities(std::string_view text);

private:
    static void decodeEntitiesInPlace(std::string& text);

    std::vector<THtmlInfo> m_items;
};

} // namespace orveld
