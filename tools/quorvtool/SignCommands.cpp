// quorvtool keygen, index sign, index verify: the maker's signing key and the
// signature line of update indexes.

#include "SignCommands.h"

#include "FileSystem.h"
#include "IndexFile.h"
#include "IndexSignature.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>

namespace quorvtool {

namespace {

// One positional argument and options that each take one value, all required.
struct Parsed {
    std::string positional;
    std::map<std::string, std::string> options;
};

Parsed parse(const Args& a, const std::string& command, const std::vector<std::string>& optionNames,
             bool wantPositional) {
    Parsed p;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].starts_with("-")) {
            if (std::find(optionNames.begin(), optionNames.end(), a[i]) == optionNames.end())
                throw UsageError("unexpected argument '" + a[i] + "'");
            if (i + 1 >= a.size())
                throw UsageError(command + ": " + a[i] + " needs a value");
            if (!p.options.emplace(a[i], a[i + 1]).second)
                throw UsageError(command + ": " + a[i] + " given twice");
            ++i;
        } else if (!wantPositional || !p.positional.empty()) {
            throw UsageError("unexpected argument '" + a[i] + "'");
        } else {
            p.positional = a[i];
        }
    }
    if (wantPositional && p.positional.empty())
        throw UsageError(command + " needs INDEX");
    for (const auto& name : optionNames) {
        if (!p.options.contains(name))
            throw UsageError(command + " needs " + name);
    }
    return p;
}

int runKeygen(const Args& a) {
    const Parsed p = parse(a, "keygen", {"-o"}, false);
    const orveld::IndexSigningKey key = orveld::IndexSigningKey::Generate();
    key.Save(p.options.at("-o"));
    std::cout << orveld::PublicKeyText(key.PublicKey()) << '\n' << std::flush;
    return 0;
}

} // namespace

const Command keygenCommand{
    "keygen", "keygen -o KEYFILE   (a new signing key file, 0600, never overwritten; prints the public key)",
    runKeygen};

int runIndexSign(const Args& a) {
    const Parsed p = parse(a, "index sign", {"--key"}, true);
    const orveld::IndexSigningKey key = orveld::IndexSigningKey::Load(p.options.at("--key"));
    const std::string signedFile = key.SignIndex(orveld::LoadIndexFile(p.positional));
    orveld::replaceFileContents(p.positional, signedFile);
    return 0;
}

int runIndexVerify(const Args& a) {
    const Parsed p = parse(a, "index verify", {"--public-key"}, true);
    const std::optional<orveld::Ed25519PublicKey> key = orveld::ParsePublicKey(p.options.at("--public-key"));
    if (!key)
        throw UsageError("index verify: the public key is not the base64 text of an Ed25519 public key");
    const orveld::IndexVerification v =
        orveld::VerifyIndexSignature(orveld::LoadIndexFile(p.positional), *key);
    if (!v.valid()) {
        std::cerr << v.reason << '\n';
        return 1;
    }
    std::cout << "valid\n" << std::flush;
    return 0;
}

} // namespace quorvtool
