/*
 * Pins down how THyperParse cuts markup into text and tag items, decodes entities in text, looks
 * up tag parameters and calls its process-wide yield hook while parsing. describe flattens a
 * parser's items into one comparable string, and parse wraps it around a fresh parser, so most
 * tests are tables of input against that string. Each test that sets the yield hook keeps the
 * previous one and puts it back when done.
 */
#include "HyperParse.h"

#include "TestSupport.h"

#include <string>

using orveld::THtmlInfo;
using orveld::THyperParse;

namespace {

// One line per item: text items as T"data"; tag items as <NAME>"data" followed
// by their parameters as {raw|name|value}.
std::string describe(const THyperParse& parser) {
    std::string out;
    for (int i = 0; i < parser.Count(); ++i) {
        const THtmlInfo& item = parser.Items(i);
        // Items are joined by newlines, with none before the first or after the last, so empty
        // input gives an empty string.
        if (!out.empty())
            out += '\n';
        if (!item.IsTag()) {
            // Every text item must have an empty name and no parameters; describe checks this on
            // each call, so every test checks it too.
            EXPECT_TRUE(item.Name().empty());
            EXPECT_EQ(item.ParamCount(), 0);
            out += "T\"" + item.Data() + '"';
            continue;
        }
        // Tags show the upper-cased name in angle brackets and the raw text between the brackets
        // in quotes, e.g. "<b>" gives <B>"b".
        out += '<' + item.Name() + ">\"" + item.Data() + '"';
        for (int k = 0; k < item.ParamCount(); ++k) {
            const auto& p = item.Param(k);
            // Each parameter prints as the token as written, the part before =, and the part after
            // it with double quotes removed.
            out += " {" + p.Raw + '|' + p.Name + '|' + p.Value + '}';
        }
    }
    return out;
}

std::string parse(std::string_view text) {
    THyperParse parser;
    parser.Parse(text);
    return describe(parser);
}

// what labels the case in failure traces; items is the expected describe output.
struct Case {
    const char* what;
    std::string input;
    std::string items;
};

TEST(HyperParse, CutsTextIntoItems) {
    const Case cases[] = {
        {"empty text", "", ""},
        {"plain text", "Release notes, version 2", "T\"Release notes, version 2\""},
        {"lone tag", "<b>", "<B>\"b\""},
        {"words, link and entity", "Get <a href=\"http://x.org/a b\">it</a> &amp; more",
         "T\"Get \"\n<A>\"a href=\"http://x.org/a b\"\" {href=\"http://x.org/a b\"|href|http://x.org/a b}\n"
         "T\"it\"\n</A>\"/a\"\nT\" & more\""},
        {"stray > ends a text item", "one > two", "T\"one \"\nT\" two\""},
        {"< inside a tag is dropped", "<a <b>", "<A>\"a b\" {b|b|}"},
        {"doubled brackets", "<<b>>x", "<B>\"b\"\nT\"x\""},
        {"unterminated tag at the end", "word <b", "T\"word \"\n<B>\"b\""},
        {"line break joins words", "one\r\ntwo", "T\"onetwo\""},
        {"tab inside a tag joins tokens", "<a\thref=x>", "<AHREF=X>\"ahref=x\""},
        {"codes below 21 open no item", "\x01\x14", ""},
        {"codes 21 to 31 open an empty item", "<b>\x15<i>", "<B>\"b\"\nT\"\"\n<I>\"i\""},
        {"8-bit text is kept", "caf\xe9 \x80", "T\"caf\xe9 \x80\""},
        {"upper-case BR", "<BR>", "<BR>\"BR\""},
        {"mixed-case br", "<bR>", "<BR>\"bR\""},
        {"br/ is one name", "<br/>", "<BR/>\"br/\""},
        {"br / has a parameter /", "<br />", "<BR>\"br /\" {/|/|}"},
        {"empty tag", "<>", "<>\"\""},
        {"tag of one space", "< >", "<>\" \""},
        {"leading and trailing spaces in a tag", "<  b  >", "<B>\"  b  \""},
        {"name only upper-cases a to z", "<\xe9t\xe9>", "<\xe9T\xe9>\"\xe9t\xe9\""},
        {"unquoted value", "<a href=x.htm>", "<A>\"a href=x.htm\" {href=x.htm|href|x.htm}"},
        {"quoted value with = inside", "<a href=\"?a=1&amp;b=2\">",
         "<A>\"a href=\"?a=1&amp;b=2\"\" {href=\"?a=1&amp;b=2\"|href|?a=1&amp;b=2}"},
        {"empty quoted value then more", "<x a=\"\" b=c>", "<X>\"x a=\"\" b=c\" {a=\"\"|a|} {b=c|b|c}"},
        {"spaced = gives three parameters", "<a href = x>", "<A>\"a href = x\" {href|href|} {=||} {x|x|}"},
        {"quotes removed from an unquoted value", "<a b=x\"y\">", "<A>\"a b=x\"y\"\" {b=x\"y\"|b|xy}"},
        {"unterminated quote runs to the end", "<a href=\"abc def",
         "<A>\"a href=\"abc def\" {href=\"abc def|href|abc def}"},
        {"quote at the very end", "<a b=\"", "<A>\"a b=\"\" {b=\"|b|}"},
        {"> inside a quoted value ends the tag", "<a href=\"x>y\">z",
         "<A>\"a href=\"x\" {href=\"x|href|x}\nT\"y\"\"\nT\"z\""},
        {"single quotes mean nothing", "<a t='x y'>", "<A>\"a t='x y'\" {t='x|t|'x} {y'|y'|}"},
        {"comment with spaces", "<!-- old notes -->", "<!-->\"!-- old notes --\" {old notes||}"},
        {"comment without spaces", "<!--old-->", "<!--OLD-->\"!--old--\" {old||}"},
        {"empty comment", "<!---->", "<!---->\"!----\" {||}"},
        {"shortest comment", "<!-->", "<!-->\"!--\" {||}"},
        {"setup line of an index file", "<setup file=\"app.exe\" version=\"1.2.0.0\" size=\"1024\" />",
         "<SETUP>\"setup file=\"app.exe\" version=\"1.2.0.0\" size=\"1024\" /\" "
         "{file=\"app.exe\"|file|app.exe} "
         "{version=\"1.2.0.0\"|version|1.2.0.0} {size=\"1024\"|size|1024} {/|/|}"},
        {"xml declaration", "<?xml version=\"1.0\"?>",
         "<?XML>\"?xml version=\"1.0\"?\" {version=\"1.0\"|version|1.0} {?|?|}"},
        {"entities stay in tags", "<a title=&amp;>&amp;",
         "<A>\"a title=&amp;\" {title=&amp;|title|&amp;}\nT\"&\""},
    };
    // SCOPED_TRACE adds the case's description to any failure inside the loop, so a failing row is
    // identified without stopping the rest.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse(c.input), c.items);
    }
}

TEST(HyperParse, DecodesEntitiesInText) {
    struct Decode {
        const char* what;
        std::string input;
        std::string output;
    };
    // Named entities need a semicolon. Numeric ones take at most three decimal or two hex digits
    // and a value of 0 to 255, and may end at a space, which is consumed. Codes 0, 9 and 160 come
    // out as a space, and any other form stays as written.
    const Decode cases[] = {
        {"named", "a &lt;b&gt; &quot;c&quot;", "a <b> \"c\""},
        {"amp then lt is not read again", "&amp;lt;", "&lt;"},
        {"names are case-sensitive", "&AMP; &Auml;&auml;", "&AMP; \xc4\xe4"},
        {"no terminator before a space", "&amp and more", "&amp and more"},
        {"lone ampersands", "a & b && c", "a & b && c"},
        {"unterminated at the end", "x &copy", "x &copy"},
        {"new candidate at an inner &", "&&amp;", "&&"},
        {"copyright by name and number", "&copy;&#169;", "\xa9\xa9"},
        {"nbsp by name and number", "a&nbsp;b&#160;c", "a b c"},
        {"decimal two and three digits", "&#65;&#065;", "AA"},
        {"four decimal digits stay", "&#0065;", "&#0065;"},
        {"hexadecimal", "&#x4A;&#X4a;&#x41;", "JJA"},
        {"three hexadecimal digits stay", "&#x041;", "&#x041;"},
        {"control code decodes to a space", "a&#9;b&#0;c", "a b c"},
        {"space terminator is consumed", "&#65 b", "Ab"},
        {"above 255 stays", "&#256;&#999;", "&#256;&#999;"},
        {"negative stays", "&#-1;", "&#-1;"},
        {"signed zero and plus", "a&#-0;b&#+65;", "a bA"},
        {"empty number stays", "&#; &#x;", "&#; &#x;"},
        {"not a number stays", "&#1z;&#xg;", "&#1z;&#xg;"},
        {"unknown name stays", "&bogus; x", "&bogus; x"},
        {"semicolon without ampersand", "a; b", "a; b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(THyperParse::DecodeEntities(c.input), c.output);
        // The same through Parse, as one text item.
        THyperParse parser;
        parser.Parse(c.input);
        // No input contains < or >, so each must be a single text item holding the same decoded
        // text.
        ASSERT_EQ(parser.Count(), 1);
        EXPECT_EQ(parser.Items(0).Data(), c.output);
    }
}

TEST(HyperParse, KnowsTheLatin1EntitySet) {
    const char* const names[] = {
        "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
        "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
        "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
        "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
        "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
        "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
        "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
        "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
        "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
        "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
    };
    // The names are the 96 Latin-1 entities in code order, so the loop pairs the first with 160
    // and the last with 255.
    ASSERT_EQ(std::size(names), 96u);
    int code = 160;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // nbsp decodes to an ordinary space rather than byte 160; every other name decodes to its
        // single code byte, e.g. copy, tenth in the list, gives byte 169.
        const std::string expected(1, code == 160 ? ' ' : static_cast<char>(code));
        EXPECT_EQ(THyperParse::DecodeEntities(std::string("&") + name + ';'), expected);
        ++code;
    }
}

TEST(HyperParse, ParamValueFindsTheFirstMatchIgnoringCase) {
    THyperParse parser;
    // Four tags: a quoted and an unquoted href, one with no parameters, and one with two hrefs
    // differing only in case.
    parser.Parse("<a href=\"one\"><A HREF=one><a><a Href=first href=second>");
    ASSERT_EQ(parser.Count(), 4);
    EXPECT_EQ(parser.Items(0).ParamValue("href"), "one");
    EXPECT_EQ(parser.Items(1).ParamValue("href"), "one");
    // Lookup ignores case on both sides, returns the first match and gives an empty string when
    // nothing matches.
    EXPECT_EQ(parser.Items(0).ParamValue("HREF"), "one");
    EXPECT_EQ(parser.Items(2).ParamValue("href"), "");
    EXPECT_EQ(parser.Items(3).ParamValue("HREF"), "first");
    EXPECT_EQ(parser.Items(3).ParamValue("target"), "");
}

TEST(HyperParse, ParseReplacesThePreviousItems) {
    THyperParse parser;
    // Three items: the <B> tag, the text and the </B> tag.
    parser.Parse("<b>bold</b>");
    EXPECT_EQ(parser.Count(), 3);
    // A second Parse drops the earlier items rather than appending.
    parser.Parse("plain");
    EXPECT_EQ(describe(parser), "T\"plain\"");
    parser.Parse("");
    EXPECT_EQ(parser.Count(), 0);
    parser.Parse("x");
    // Clear empties the items without parsing.
    parser.Clear();
    EXPECT_EQ(parser.Count(), 0);
}

TEST(HyperParse, YieldsAfterEvery512Characters) {
    int yields = 0;
    // SetYieldHook returns the hook it replaces, which is put back at the end.
    const auto previous = THyperParse::SetYieldHook([&] { ++yields; });
    // The hook runs once per complete 512 input characters: 5000 gives 9, since 5000 / 512 is 9
    // with 392 left over.
    const std::pair<std::size_t, int> cases[] = {{0, 0},    {511, 0},  {512, 1}, {513, 1},
                                                 {1023, 1}, {1024, 2}, {5000, 9}};
    for (const auto& [length, expected] : cases) {
        SCOPED_TRACE(length);
        yields = 0;
        // Tags, entities and dropped characters count like any other character.
        std::string text;
        while (text.size() < length)
            text += "<b>x&amp;\r\n>";
        // resize cuts the repeated pattern to the exact length, even mid-tag or mid-entity.
        text.resize(length);
        THyperParse parser;
        parser.Parse(text);
        EXPECT_EQ(yields, expected);
    }
    THyperParse::SetYieldHook(previous);
}

TEST(HyperParse, HookMayReenterWithAnotherTokenizer) {
    // The GUI's hook processes events, which may tokenize another caption.
    std::string inner;
    // The hook parses with a second parser while the outer one is mid-parse.
    const auto previous = THyperParse::SetYieldHook([&] {
        THyperParse other;
        other.Parse("<i>nested</i>");
        inner = describe(other);
    });
    THyperParse parser;
    // 600 characters cross the 512 mark once, so the hook runs once, inside the run of a; the
    // outer parse must still end with its text item and the <b> tag.
    parser.Parse(std::string(600, 'a') + "<b>");
    // Restored before the checks, so no later parse here or in other tests runs the hook.
    THyperParse::SetYieldHook(previous);
    EXPECT_EQ(inner, "<I>\"i\"\nT\"nested\"\n</I>\"/i\"");
    EXPECT_EQ(parser.Count(), 2);
}

} // namespace
