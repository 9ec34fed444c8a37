// quorvtool keygen, key public, index sign, index verify: the maker's signing
// key and the signature line of update indexes.

#include "SignCommands.h"

#include "FileSystem.h"
#include "IndexAuthoring.h"
#include "IndexFile.h"
#include "IndexSignature.h"
#include "IndexTrust.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>

namespace quorvtool {

namespace {

// Positional arguments and options that each take one value.
struct Parsed {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;

    std::optional<std::string> option(const std::string& name) const {
        const auto it = options.find(name);
        return it == options.end() ? std::nullopt : std::optional(it->second);
    }
};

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
            if (!p.options.emplace(a[i], a[i + 1]).second)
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
        if (!p.options.contains(name))
            throw UsageError(command + " needs " + name);
    }
    return p;
}

std::string expiryText(const std::optional<std::chrono::sys_seconds>& expires) {
    return expires ? orveld::FormatIndexExpiry(*expires) : "never";
}

int runKeygen(const Args& a) {
    const Parsed p = parse(a, "keygen", {"-o"}, {}, 0);
    const orveld::IndexSigningKey key = orveld::IndexSigningKey::Generate();
    key.Save(p.options.at("-o"));
    std::cout << orveld::PublicKeyText(key.PublicKey()) << '\n' << std::flush;
    return 0;
}

int runKey(const Args& a) {
    if (a.empty() || a[0] != "public")
        throw UsageError("key needs the subcommand public");
    const Parsed p = parse(Args(a.begin() + 1, a.end()), "key public", {}, {}, 1, "KEYFILE");
    const orveld::IndexSigningKey key = orveld::IndexSigningKey::Load(p.positional[0]);
    std::cout << orveld::PublicKeyText(key.PublicKey()) << '\n' << std::flush;
    return 0;
}

} // namespace

const Command keygenCommand{
    "keygen", "keygen -o KEYFILE   (a new signing key file, 0600, never overwritten; prints the public key)",
    runKeygen};
const Command keyCommand{"key", "key public KEYFILE   (prints the public key of a signing key file)", runKey};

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

std::string signatureNameOf(const std::string& indexPath, const std::optional<std::string>& name) {
    return orveld::IndexSignatureName(name ? *name : orveld::FileNameOf(indexPath));
}

void printIndexWarnings(const std::string& indexPath, std::string_view body) {
    for (const std::string& warning : orveld::IndexWarnings(body))
        std::cerr << "warning: " << indexPath << ", " << warning << '\n';
}

int runIndexSign(const Args& a) {
    const Parsed p = parse(a, "index sign", {"--key"}, {"--name", "--expires-in"}, 1);
    const std::string& path = p.positional[0];
    const auto expiresIn = p.option("--expires-in");
    const std::optional<std::chrono::sys_seconds> newExpiry =
        expiresIn ? std::optional(expiryIn(*expiresIn)) : std::nullopt;
    const std::string name = signatureNameOf(path, p.option("--name"));
    const orveld::IndexSigningKey key = orveld::IndexSigningKey::Load(p.options.at("--key"));

    std::string text = orveld::LoadIndexFile(path);
    if (newExpiry)
        text = orveld::SetIndexExpiry(text, *newExpiry);
    const std::optional<std::chrono::sys_seconds> expires = orveld::ReadIndexExpiry(text);
    const std::string signedFile = key.SignIndex(text, name);
    orveld::replaceFileContents(path, signedFile);

    std::cout << "signed " << path << "\nname: " << name << "\nexpires: " << expiryText(expires)
              << "\nkey: " << orveld::PublicKeyFingerprint(key.PublicKey()) << '\n'
              << std::flush;
    if (expires && *expires <= std::chrono::system_clock::now())
        std::cerr << "warning: " << path << " expired on " << orveld::FormatIndexExpiry(*expires)
                  << "; sign it with --expires-in DAYS to renew it\n";
    return 0;
}

int runIndexVerify(const Args& a) {
    const Parsed p = parse(a, "index verify", {"--public-key"}, {"--name"}, 1);
    const std::string& path = p.positional[0];
    std::vector<orveld::Ed25519PublicKey> keys;
    try {
        keys = orveld::ParsePublicKeys(p.options.at("--public-key"));
    } catch (const orveld::IndexError& e) {
        throw UsageError(std::string("index verify: ") + e.what());
    }
    const std::string name = signatureNameOf(path, p.option("--name"));
    const std::string body = orveld::LoadIndexFile(path);
    printIndexWarnings(path, body);

    const orveld::IndexVerification v = orveld::VerifyIndexSignature(body, keys, name);
    if (!v.valid()) {
        std::cerr << v.reason << ".\n";
        return 1;
    }
    // What a product holding these keys does: it also refuses an expired index.
    std::optional<std::chrono::sys_seconds> expires;
    try {
        expires = orveld::CheckIndexExpiry(
            body, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    } catch (const orveld::IndexError& e) {
        std::cerr << e.what() << ".\n";
        return 1;
    }
    std::cout << "valid\nname: " << name << "\nexpires: " << expiryText(expires)
              << "\nkey: " << orveld::PublicKeyFingerprint(keys[v.key]) << '\n'
              << std::flush;
    return 0;
}

} // namespace quorvtool
