// Feeds arbitrary bytes to the tokenizer and checks what holds for every input.

#include "HyperParse.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

bool hasControlCharacter(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) < 32)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    orveld::THyperParse parser;
    parser.Parse(text);

    std::size_t stored = 0;
    for (const auto& item : parser.Items()) {
        stored += item.Data().size();
        check(!hasControlCharacter(item.Data()));
        if (!item.IsTag()) {
            check(item.Name().empty() && item.ParamCount() == 0);
            continue;
        }
        for (char c : item.Name())
            check(!(c >= 'a' && c <= 'z'));
        for (int i = 0; i < item.ParamCount(); ++i) {
            const auto& p = item.Param(i);
            // Nothing of a tag reaches beyond its own text.
            check(p.Raw.size() <= item.Data().size());
            if (item.Name().rfind("!--", 0) == 0)
                continue;
            check(!p.Raw.empty());
            check(p.Raw.compare(0, p.Name.size(), p.Name) == 0);
            check(p.Value.find('"') == std::string::npos);
            check(item.ParamValue(p.Name).size() <= item.Data().size());
        }
    }
    // Decoding only shortens text and the brackets are dropped.
    check(stored <= size);

    // The same input gives the same items.
    orveld::THyperParse again;
    again.Parse(text);
    check(again.Count() == parser.Count());
    for (int i = 0; i < parser.Count(); ++i)
        check(again.Items(i).Data() == parser.Items(i).Data() &&
              again.Items(i).Name() == parser.Items(i).Name());
    return 0;
}
