// quorvtool keygen, key public, index sign, index verify: the maker's signing
// key and the signature line of update indexes.

#include "SignCommands.h"

#include "ReleasePatches.h"
#include "TerminalText.h"

#include "Ansi.h"
#include "AsciiText.h"
#include "Channel.h"
#include "FileSystem.h"
#include "GlobalCatalog.h"
#include "IndexAuthoring.h"
#include "IndexFile.h"
#include "IndexSignature.h"
#include "IndexTrust.h"
#include "UpdateFiles.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>

namespace quorvtool {

namespace {

// Positional arguments and options that each take one value; --product may
// be given more than once.
struct Parsed {
    // The arguments that do not start with "-", in the order given.
    std::vector<std::string> positional;
    // One value per option name; parse refuses a second value.
    std::map<std::string, std::string> options;
    // The --product values in order, for every command except index verify, which keeps --product
    // in options and so allows only one.
    std::vector<std::string> products;

    std::optional<std::string> option(const std::string& name) const {
        const auto it = options.find(name);
        return it == options.end() ? std::nullopt : std::optional(it->second);
    }
};

// Any argument starting with "-" is an option and always takes the next argument as its value,
// even one that itself starts with "-". Positionals beyond `positionals` are refused, and too few
// name positionalName in the error. Required options are checked after the loop; --product counts
// as given when it appears in either products or options.
Parsed parse(const Args& a, const std::string& command, const std::vector<std::string>& required,
             const std::vector<std::string>& optional, std::size_t positionals,
             const std::string& positionalName = "INDEX") {
    Parsed p;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].starts_with("-")) {
            if (std::find(required.begin(), required.end(), a[i]) == required.end() &&
                std::find(optional.begin(), optional.end(), a[i]) == optional.end())
                throw UsageError("unexpected argument '" + a[i] + "'");
            if (i + 1 >= a.size())
                throw UsageError(command + ": " + a[i] + " needs a value");
            if (a[i] == "--product" && command != "index verify")
                p.products.push_back(a[i + 1]);
            else if (!p.options.emplace(a[i], a[i + 1]).second)
                throw UsageError(command + ": " + a[i] + " given twice");
            ++i;
        } else if (p.positional.size() == positionals) {
            throw UsageError("unexpected argument '" + a[i] + "'");
        } else {
            p.positional.push_back(a[i]);
        }
    }
    if (p.positional.size() < positionals)
        throw UsageError(command + " needs " + positionalName);
    for (const auto& name : required) {
        // The check is per name: --product is satisfied by a value in products, and every other
        // required option needs an entry in options.
        if (!p.options.contains(name) && (name != "--product" || p.products.empty()))
            throw UsageError(command + " needs " + name +
                             (name == "--product" ? " GUID, the product's CheckGUID (its catalog key)" : ""));
    }
    return p;
}

// An expiry as the file gives it, whatever its year (the writer's own
// refuses years before 1970).
std::string expiryText(const std::optional<std::chrono::sys_seconds>& expires) {
    // Formats an ISO-8601 UTC time with "Z", for example 86400 seconds after the epoch as
    // "1970-01-02T00:00:00Z".
    if (!expires)
        return "never";
    using namespace std::chrono;
    // Flooring to days, rather than truncating, keeps the date right and the time of day
    // non-negative for times before 1970.
    const sys_days day = floor<days>(*expires);
    const year_month_day date(day);
    const hh_mm_ss time(*expires - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// The expiry a file is signed with: none, or one in the years the writer
// takes. Throws before anything is written otherwise.
std::string writtenExpiry(const std::optional<std::chrono::sys_seconds>& expires) {
    if (expires) {
        // Only the year is tested, from the expiry floored to its day.
        const int year = static_cast<int>(
            std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(*expires)).year());
        if (year < 1970 || year > 9999)
            throw orveld::IndexError("The update index gives the expiry " + expiryText(expires) +
                                     ", outside the years 1970 to 9999; give one with --expires-in DAYS.");
    }
    return expiryText(expires);
}

// Compared in seconds: the system clock's nanoseconds end in 2262.
void warnIfExpired(const std::string& path, const std::optional<std::chrono::sys_seconds>& expires) {
    // Now is floored to seconds, so an expiry equal to the current second already counts as
    // expired.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    if (expires && *expires <= now)
        std::cerr << "warning: " << path << " expired on " << expiryText(expires)
                  << "; sign it with --expires-in DAYS to renew it\n";
}

// Joins the GUIDs with single spaces; an empty list gives "".
std::string joinedGUIDs(const std::vector<std::string>& guids) {
    std::string out;
    for (const std::string& guid : guids)
        out += (out.empty() ? "" : " ") + guid;
    return out;
}

// A message as one sentence: a full stop added only when it has none.
std::string sentence(std::string text) {
    // For example, "bad key" becomes "bad key.", while "bad key." and "" stay as they are.
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text;
}

// -o is the only option and is required. The key is generated and saved before anything is
// printed, so a failing Save prints no public key.
int runKeygen(const Args& a) {
    const Parsed p = parse(a, "keygen", {"-o"}, {}, 0);
    const orveld::IndexSigningKey key = orveld::IndexSigningKey::Generate();
    key.Save(p.options.at("-o"));
    std::cout << orveld::PublicKeyText(key.PublicKey()) << '\n' << std::flush;
    return 0;
}

int runKeyPublic(const Args& a) {
    const Parsed p = parse(a, "key public", {}, {}, 1, "KEYFILE");
    const orveld::IndexSigningKey key = orveld::IndexSigningKey::Load(p.positional[0]);
    std::cout << orveld::PublicKeyText(key.PublicKey()) << '\n' << std::flush;
    return 0;
}

// A product's "PublicKey" as its runs read it: one malformed item refuses
// every index, so a typo during a key move stops all updates.
int runKeyCheck(const Args& a) {
    // Unlike the GUID check in ReleaseCommands, the null GUID is not refused here; it simply has
    // no catalog entry.
    const Parsed p = parse(a, "key check", {}, {}, 1, "GUID");
    const auto guid = orveld::ParseGUID(p.positional[0]);
    if (!guid)
        throw UsageError("key check: not a GUID: " + p.positional[0]);
    orveld::UserRegistry reg;
    orveld::TAppData record;
    orveld::ReadCatalogEntry(reg, *guid, record);
    if (!record.FromCatalog) {
        std::cerr << *guid << ": not in the catalog\n";
        return 1;
    }
    const std::vector<orveld::PublicKeyItem> items = orveld::PublicKeyItems(record.PublicKey);
    if (items.empty()) {
        std::cerr << *guid << ": no PublicKey; its indexes are not checked\n";
        return 1;
    }
    bool good = true;
    for (const orveld::PublicKeyItem& item : items) {
        if (item.key) {
            std::cout << "key " << orveld::PublicKeyText(*item.key) << ' '
                      << orveld::PublicKeyFingerprint(*item.key) << '\n';
        } else {
            std::cout << "malformed \"" << terminalText(item.text) << "\"\n";
            good = false;
        }
    }
    // stdout is flushed before the stderr verdict, so on one terminal the items appear before it.
    std::cout << std::flush;
    if (!good)
        std::cerr << *guid << ": every index is refused until each item of PublicKey is a key\n";
    return good ? 0 : 1;
}

// "check" is tested first. An empty argument list, or any other first word than "public", is a
// UsageError. The subcommand word is removed before the rest is handed on.
int runKey(const Args& a) {
    if (!a.empty() && a[0] == "check")
        return runKeyCheck(Args(a.begin() + 1, a.end()));
    if (a.empty() || a[0] != "public")
        throw UsageError("key needs the subcommand public or check");
    return runKeyPublic(Args(a.begin() + 1, a.end()));
}

} // namespace

const Command keygenCommand{
    "keygen", "keygen -o KEYFILE   (a new signing key file, 0600, never overwritten; prints the public key)",
    runKeygen};
const Command keyCommand{
    "key",
    "key public KEYFILE   (prints the public key of a signing key file)\n"
    "key check GUID   (the catalog product's PublicKey, an item a line: \"key\" KEY "
    "FINGERPRINT, or \"malformed\" ITEM; exit 1 when an item is no key or there is none)",
    runKey};

// The five-digit limit is checked before stoi, so stoi cannot overflow. "0", "36501" and "99999"
// are refused, while "030" is taken as 30. The result is now, floored to seconds, plus n days, so
// "7" gives exactly seven 24-hour days from now.
std::chrono::sys_seconds expiryIn(const std::string& days) {
    constexpr int MaxDays = 36500;
    int n = 0;
    const bool digits = !days.empty() && days.size() <= 5 &&
                        std::all_of(days.begin(), days.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits)
        n = std::stoi(days);
    if (n < 1 || n > MaxDays)
        throw UsageError("--expires-in needs a whole number of days from 1 to " + std::to_string(MaxDays));
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) + std::chrono::days(n);
}

// Without --name, the file's name is turned into the index's 8-bit text and back to UTF-8 before
// IndexSignatureName derives the signed name.
std::string signatureNameOf(const std::string& indexPath, const std::optional<std::string>& name) {
    if (!name)
        return orveld::IndexSignatureName(orveld::ansiToUtf8(userText(orveld::FileNameOf(indexPath))));
    // What the component makes of the name: its setter strips an extension,
    // the run turns blanks and "_" into "-".
    const std::string ansi = ansiArgument(*name);
    const std::string stripped = orveld::WithoutExtension(ansi);
    // `extension` is whatever WithoutExtension removed: "App.txt" gives "App" and a warning about
    // ".txt", while "App.XML" gives no warning.
    const std::string extension = ansi.substr(stripped.size());
    if (!extension.empty() && !orveld::equalsIgnoringAsciiCase(extension, ".xml"))
        std::cerr << "quorvtool: warning: the component's IndexName drops \"" << terminalText(extension)
                  << "\" from \"" << terminalText(ansi) << "\", as it drops any extension; a product "
                  << "without IndexName uses its title whole: give the file's name with -o then\n";
    const std::string base = orveld::IndexBaseName(stripped, {});
    // A --name that leaves nothing after this, such as an extension alone, is refused.
    if (base.empty())
        throw UsageError("--name gives no index name");
    return orveld::ansiToUtf8(base);
}

// Without --channel the result is "", which stands for stable.
std::string channelOption(const std::optional<std::string>& given) {
    if (!given)
        return {};
    const auto channel = orveld::NormalizeChannel(*given);
    if (!channel)
        throw UsageError("--channel takes a channel name (letters, digits and \"-\") or \"stable\", not '" +
                         *given + "'");
    return *channel;
}

// The suffix is dropped only when the name came from the file and a channel is given. For channel
// "beta", a name of "App-beta" becomes "App", and the match ignores ASCII case. The size test
// keeps a name that is only "-beta" from becoming empty, and a --name value is never trimmed.
std::string channelSignatureNameOf(const std::string& indexPath, const std::optional<std::string>& name,
                                   const std::string& channel) {
    std::string signedName = signatureNameOf(indexPath, name);
    const std::string suffix = "-" + channel;
    if (!name && !channel.empty() && signedName.size() > suffix.size() &&
        orveld::equalsIgnoringAsciiCase(std::string_view(signedName).substr(signedName.size() - suffix.size()),
                                        suffix))
        signedName.resize(signedName.size() - suffix.size());
    return signedName;
}

// Order and duplicates are kept, and an empty list gives an empty result.
std::vector<std::string> productGUIDs(const std::vector<std::string>& given) {
    std::vector<std::string> guids;
    for (const std::string& text : given) {
        const auto guid = orveld::ParseGUID(text);
        if (!guid || orveld::IsNullGUID(*guid))
            throw UsageError(
                "--product takes the product's GUID, as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, not '" +
                text + "'");
        guids.push_back(*guid);
    }
    return guids;
}

// If converting to the 8-bit text and back gives the same bytes, the bytes were UTF-8 that the
// 8-bit text can hold, so the converted form is used. Otherwise the bytes are returned unchanged.
std::string userText(const std::string& bytes) {
    const std::string ansi = orveld::utf8ToAnsi(bytes);
    return orveld::ansiToUtf8(ansi) == bytes ? ansi : bytes;
}

// Each warning goes on its own stderr line, prefixed with the index path.
void printIndexWarnings(const std::string& indexPath, std::string_view body) {
    for (const std::string& warning : orveld::IndexWarnings(body))
        std::cerr << "warning: " << indexPath << ", " << warning << '\n';
}

// Arguments, the channel, the products and the key are all checked and loaded before the file is
// read.
int runIndexSign(const Args& a) {
    const Parsed p =
        parse(a, "index sign", {"--key", "--product"}, {"--name", "--channel", "--expires-in"}, 1);
    const std::string& path = p.positional[0];
    const auto expiresIn = p.option("--expires-in");
    const std::optional<std::chrono::sys_seconds> newExpiry =
        expiresIn ? std::optional(expiryIn(*expiresIn)) : std::nullopt;
    const std::string channel = channelOption(p.option("--channel"));
    const orveld::IndexSignedFor what{channelSignatureNameOf(path, p.option("--name"), channel),
                                      productGUIDs(p.products), channel};
    const orveld::IndexSigningKey key = orveld::IndexSigningKey::Load(p.options.at("--key"));

    std::string text = orveld::LoadIndexFile(path);
    // The new expiry is written into the text before signing, so the signature covers it; without
    // --expires-in, the file's own expiry is kept but must still pass writtenExpiry.
    if (newExpiry)
        text = orveld::SetIndexExpiry(text, *newExpiry);
    // Everything that can fail comes before the file is replaced.
    const std::optional<std::chrono::sys_seconds> expires = orveld::ReadIndexExpiry(text);
    const std::string expires_ = writtenExpiry(expires);
    const std::string signedFile = key.SignIndex(text, what);
    orveld::replaceFileContents(path, signedFile);

    std::cout << "signed " << path << "\nname: " << what.Name << "\nproducts: " << joinedGUIDs(what.Products)
              << (what.Channel.empty() ? std::string() : "\nchannel: " + what.Channel) << "\nexpires: " << expires_ << "\nkey: " << orveld::PublicKeyFingerprint(key.PublicKey())
              << '\n'
              << std::flush;
    // The warning comes after the file is replaced, so an index that is already expired is still
    // signed and written.
    warnIfExpired(path, expires);
    return 0;
}

// KEYS is parsed once up front only so that a malformed list becomes a UsageError rather than a
// failed verification.
int runIndexVerify(const Args& a) {
    const Parsed p = parse(a, "index verify", {"--public-key", "--product"}, {"--name", "--channel"}, 1);
    const std::string& path = p.positional[0];
    const std::string& publicKeys = p.options.at("--public-key");
    try {
        orveld::ParsePublicKeys(publicKeys);
    } catch (const orveld::IndexError& e) {
        throw UsageError(std::string("index verify: ") + e.what());
    }
    // For index verify, parse keeps --product in options, so exactly one product is checked.
    const std::string product = productGUIDs({p.options.at("--product")}).front();
    const std::string channel = channelOption(p.option("--channel"));
    const std::string name = channelSignatureNameOf(path, p.option("--name"), channel);
    const std::string body = orveld::LoadIndexFile(path);
    printIndexWarnings(path, body);

    // Exactly what a product holding these keys runs, with the name as its
    // request holds it.
    orveld::IndexTrusted trusted;
    try {
        trusted = orveld::CheckIndexSignature(
            body, publicKeys, {product, orveld::utf8ToAnsi(name), channel},
            std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    } catch (const orveld::IndexError& e) {
        std::cerr << sentence(e.what()) << '\n';
        // The product says little; the maker hears why.
        const auto keys = orveld::ParsePublicKeys(publicKeys);
        // On failure, VerifyIndexSignature runs on the UTF-8 name for a fuller reason. That reason
        // is printed only when it differs from the first message.
        const orveld::IndexVerification v = orveld::VerifyIndexSignature(body, keys, {name, product, channel});
        if (!v.valid() && v.reason != e.what())
            std::cerr << sentence(v.reason) << '\n';
        return 1;
    }
    std::cout << "valid\nname: " << name << "\nproduct: " << product
              << (channel.empty() ? std::string() : "\nchannel: " + channel)
              << "\nexpires: " << expiryText(trusted.Expires)
              << "\nkey: " << orveld::PublicKeyFingerprint(*trusted.Key) << '\n';
    // What a signed index lists must also be what lies beside it.
    const bool patchesMatch = checkListedPatches(path, body);
    std::cout << std::flush;
    // A valid signature still exits 1 when a listed patch beside the index differs from its entry.
    return patchesMatch ? 0 : 1;
}

} // namespace quorvtool
