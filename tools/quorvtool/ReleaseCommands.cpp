// quorvtool channel, rollout-bucket and index rollout: the release channel a
// user follows, this machine's place in staged rollouts, and a maker's
// percentage of one.

#include "ReleaseCommands.h"
#include "SignCommands.h"
#include "TerminalText.h"

#include "AsciiText.h"
#include "Channel.h"
#include "FileSystem.h"
#include "GlobalCatalog.h"
#include "IndexFile.h"
#include "IndexSignature.h"
#include "Rollout.h"
#include "UserRegistry.h"

#include <iostream>

namespace quorvtool {

namespace {

// Used for the GUID arguments of channel and rollout-bucket. It refuses both unparsable text and
// the null GUID with a UsageError that starts with the command's name, and otherwise returns the
// GUID as ParseGUID gives it.
std::string guidOf(const std::string& command, const std::string& text) {
    const auto guid = orveld::ParseGUID(text);
    if (!guid || orveld::IsNullGUID(*guid))
        throw UsageError(command + ": not a GUID: " + text);
    return *guid;
}

// Takes one argument to read the channel and two to set it. Both paths print the channel's title,
// and both exit 1 for a GUID without a catalog entry. A wrong argument count or a bad channel name
// is a UsageError instead.
int runChannel(const Args& a) {
    if (a.empty() || a.size() > 2)
        throw UsageError("channel needs the GUID of a product and at most a channel");
    const std::string guid = guidOf("channel", a[0]);
    orveld::UserRegistry reg;
    if (a.size() == 1) {
        orveld::TAppData record;
        // The only check of whether the GUID has an entry is record.FromCatalog, which
        // ReadCatalogEntry fills in.
        orveld::ReadCatalogEntry(reg, guid, record);
        if (!record.FromCatalog) {
            std::cerr << "quorvtool: " << guid << ": not in the catalog\n";
            return 1;
        }
        // The channel read back comes from the registry, so its title goes through terminalText
        // before it is printed.
        std::cout << terminalText(orveld::ChannelTitle(record.Channel)) << '\n' << std::flush;
        return 0;
    }
    const auto channel = orveld::NormalizeChannel(a[1]);
    if (!channel)
        throw UsageError("channel: '" + a[1] + "' is no channel: give beta, stable or another name of "
                                               "letters, digits and \"-\"");
    // A false result from SetChannel is reported with the same message and exit code as a missing
    // entry on the read path.
    if (!orveld::SetChannel(reg, guid, *channel)) {
        std::cerr << "quorvtool: " << guid << ": not in the catalog\n";
        return 1;
    }
    std::cout << orveld::ChannelTitle(*channel) << '\n' << std::flush;
    return 0;
}

// Each key byte comes from two hex digits, high digit first, so "0a" gives hi 0, lo 10 and the
// byte 10. Any other length, or any character that hexDigitValue rejects, gives nullopt rather
// than a partial key.
std::optional<orveld::RolloutKey> keyOfHex(const std::string& hex) {
    orveld::RolloutKey key{};
    if (hex.size() != key.size() * 2)
        return std::nullopt;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int hi = orveld::hexDigitValue(hex[2 * i]);
        const int lo = orveld::hexDigitValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        key[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return key;
}

// Options may stand before, between or after the two positionals, but exactly GUID and VERSION
// must remain. The version is passed on as given. Without --machine-key, the key comes from
// LoadRolloutKey on the user registry, so the number printed is this machine's.
int runRolloutBucket(const Args& a) {
    std::vector<std::string> positional;
    std::optional<std::string> keyText;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == "--machine-key") {
            if (i + 1 >= a.size())
                throw UsageError("rollout-bucket: --machine-key needs a value");
            // The pre-increment consumes the value, so it is not also taken as a positional. A
            // later --machine-key replaces an earlier one.
            keyText = a[++i];
        } else if (a[i].starts_with("--")) {
            throw UsageError("unexpected argument '" + a[i] + "'");
        } else {
            positional.push_back(a[i]);
        }
    }
    if (positional.size() != 2)
        throw UsageError("rollout-bucket needs a GUID and a version");
    const std::string guid = guidOf("rollout-bucket", positional[0]);
    orveld::RolloutKey key{};
    if (keyText) {
        const auto given = keyOfHex(*keyText);
        if (!given)
            throw UsageError("rollout-bucket: --machine-key takes 32 hexadecimal digits");
        key = *given;
    } else {
        orveld::UserRegistry reg;
        key = orveld::LoadRolloutKey(reg);
    }
    std::cout << orveld::RolloutBucket(key, guid, positional[1]) << '\n' << std::flush;
    return 0;
}

// Empty text is refused here as well as whatever ParseRollout turns down. The result is the
// percentage ParseRollout returns.
int percentOf(const std::string& text) {
    const auto percent = orveld::ParseRollout(text);
    if (text.empty() || !percent)
        throw UsageError("index rollout: the percentage is a whole number from 0 to 100, not '" + text + "'");
    return *percent;
}

} // namespace

// Options and the two positionals may come in any order. The index is read, its rollout is
// rewritten, and it is signed again whenever a key is given. Every step that can throw, including
// loading the key and signing, runs before replaceFileContents, so a failed run leaves the file as
// it was.
int runIndexRollout(const Args& a) {
    std::vector<std::string> positional, products;
    std::optional<std::string> signKey, name, channelGiven;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string& arg = a[i];
        if (arg == "--sign-key" || arg == "--product" || arg == "--name" || arg == "--channel") {
            if (i + 1 >= a.size())
                throw UsageError("index rollout: " + arg + " needs a value");
            const std::string& v = a[++i];
            if (arg == "--product")
                products.push_back(v);
            else
                (arg == "--sign-key" ? signKey : arg == "--name" ? name : channelGiven) = v;
        } else if (arg.starts_with("--")) {
            throw UsageError("unexpected argument '" + arg + "'");
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2)
        throw UsageError("index rollout needs INDEX and PERCENT");
    const std::string& path = positional[0];
    const int percent = percentOf(positional[1]);

    const std::string text = orveld::LoadIndexFile(path);
    const orveld::IndexSignatureLine line = orveld::FindIndexSignature(text);
    // Any state other than Unsigned counts as signed, so a signature line that is not Present
    // still demands --sign-key.
    const bool isSigned = line.state != orveld::IndexSignatureLine::Unsigned;
    if (isSigned && !signKey)
        throw UsageError("index rollout: " + path +
                         " is signed, and a changed rollout must be signed again: give --sign-key KEYFILE");
    const std::string changed = orveld::SetIndexRollout(text, percent);
    std::string out = changed;
    if (signKey) {
        // Signed again for what it was signed for, unless told otherwise.
        const bool present = line.state == orveld::IndexSignatureLine::Present;
        // Without a Present signature there are no products to copy, so at least one --product is
        // required.
        if (!present && products.empty())
            throw UsageError("index rollout: " + path +
                             " has no signature to sign again for; give --product GUID (and --name, --channel)");
        orveld::IndexSignedFor what;
        // The channel is taken from --channel when given, else from the old signature, else left
        // empty, which is stable.
        what.Channel = channelGiven ? channelOption(channelGiven) : present ? line.channel : std::string();
        // The name is recomputed from the path or --name when --name is given or no signature is
        // present; otherwise the signed name is kept as it was.
        what.Name = name || !present ? channelSignatureNameOf(path, name, what.Channel) : line.name;
        what.Products = products.empty() ? line.products : productGUIDs(products);
        out = orveld::IndexSigningKey::Load(*signKey).SignIndex(changed, what);
    }
    // The warnings are taken from the text that is actually written, signed or not.
    printIndexWarnings(path, out);
    orveld::replaceFileContents(path, out);
    std::cout << path << ": rollout " << percent << " %" << (signKey ? ", signed again" : "") << '\n'
              << std::flush;
    return 0;
}

const Command channelCommand{
    "channel",
    "channel GUID [beta|stable|CHANNEL]   (the release channel the product follows, or sets it: a channel "
    "also reads INDEX-CHANNEL.xml beside the stable index and is offered the higher version; stable removes "
    "the choice)",
    runChannel};

const Command rolloutBucketCommand{
    "rollout-bucket",
    "rollout-bucket GUID VERSION [--machine-key HEX]   (this machine's number from 0 to 99 for that "
    "release of the product: a staged rollout of PERCENT offers it when the number is below PERCENT; "
    "--machine-key computes it for another 128-bit key, as 32 hexadecimal digits)",
    runRolloutBucket};

} // namespace quorvtool
