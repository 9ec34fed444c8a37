// quorvtool index read: what the update engine and the notes importer read
// from an index file. quorvtool index write: an index for a release, as the
// authoring dialog writes it, for release pipelines without a window.

#include "Command.h"
#include "ReleaseCommands.h"
#include "ReleasePatches.h"
#include "SignCommands.h"
#include "TerminalText.h"

#include "Ansi.h"
#include "Channel.h"
#include "DateTime.h"
#include "FileSystem.h"
#include "FileVersionInfo.h"
#include "IndexAuthoring.h"
#include "IndexFile.h"
#include "IndexSignature.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace quorvtool {

namespace {

// An absent entry prints as JSON null. A present one becomes an object whose "size" is null when
// Size is unset and whose "sha256" is null when the hash string is empty, so a reader can tell a
// missing value from a real one.
std::string jsonEntry(const std::optional<orveld::IndexEntry>& entry) {
    if (!entry)
        return "null";
    return "{\"file\":" + jsonAnsi(entry->File) + ",\"version\":" + jsonAnsi(entry->Version) +
           ",\"size\":" + (entry->Size ? std::to_string(*entry->Size) : "null") +
           ",\"sha256\":" + (entry->Sha256.empty() ? std::string("null") : jsonAnsi(entry->Sha256)) + '}';
}

// Trimmed as the dialog trims a version taken from a file.
std::string trimmed(const std::string& s) {
    // Only spaces and tabs at the two ends go. For " 1.2.0\t", first is 1 and the last non-blank
    // is 5, so substr(1, 5) gives "1.2.0".
    const auto first = s.find_first_not_of(" \t");
    // An empty or all-blank string returns here, before npos could take part in the length
    // arithmetic below.
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string readTextFile(const std::string& path) {
    // Binary mode hands the bytes to userText unchanged; carriage returns are left for splitLines
    // to drop.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the notes file '" + path + "'");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return userText(bytes.str());
}

// Splits on '\n' and drops one trailing '\r' per line, so CRLF and LF files give the same lines.
// For "a\r\nb\n" it yields "a" and "b": the loop stops once at reaches the size, so a final
// newline adds no empty line. Blank lines inside the text are kept, and empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        auto nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        std::string line = text.substr(at, nl - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        at = nl + 1;
    }
    return lines;
}

// An index named after one release's setup ("myapp-1.2-setup.xml") is looked for
// by no component: the next release would publish it under another name, and the
// component asks for its fixed IndexName.
void warnAboutVersionedName(const std::string& indexPath, const std::string& setup) {
    if (!orveld::IndexNameCarriesSetupVersion(indexPath, setup))
        return;
    std::string name = orveld::FileNameOf(indexPath);
    // The extension is cut only when the dot is not the first character, so a name such as ".xml"
    // is shown whole.
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    std::cerr << "quorvtool: warning: the index name '" << name
              << "' carries a version number, as the setup's name does; the update component "
                 "looks for its IndexName + \".xml\", which stays the same from release to release: "
                 "give that name with --name\n";
}

// a[0] is "write" itself, so parsing starts at 1. After the options are checked, the steps run in
// order: find the version, fill IndexSources, pick the output path and the signed name, build the
// record with its patches, sign it if asked, write the file and print its path.
int runIndexWrite(const Args& a) {
    std::string setup, version, versionFrom, portable, portableName, output, indexName, signKey;
    std::optional<std::string> channelGiven;
    std::optional<std::string> expiresIn;
    std::string notesOption, notesValue; // at most one way to give the notes
    std::vector<std::string> products;
    std::vector<PatchSource> patchFrom, portablePatchFrom;
    bool withPortable = false;
    bool onlyPortable = false;
    // Moves i past the option's value. An option given as the last argument throws instead of
    // reading past the end.
    const auto value = [&](std::size_t& i) -> const std::string& {
        if (i + 1 >= a.size())
            throw UsageError(a[i] + " needs a value");
        return a[++i];
    };
    for (std::size_t i = 1; i < a.size(); ++i) {
        const std::string& arg = a[i];
        if (arg == "--setup") {
            setup = value(i);
        } else if (arg == "--version") {
            version = value(i);
        } else if (arg == "--version-from") {
            versionFrom = value(i);
        } else if (arg == "--portable") {
            withPortable = true;
            // The file after --portable is optional: the next argument is taken only if it does
            // not start with '-', so "--portable --notes x" leaves the portable path to be chosen
            // later.
            if (i + 1 < a.size() && !a[i + 1].starts_with("-"))
                portable = a[++i];
        } else if (arg == "--portable-name") {
            portableName = value(i);
        } else if (arg == "--only-portable") {
            onlyPortable = true;
        } else if (arg == "--notes" || arg == "--notes-file" || arg == "--notes-from") {
            // A second notes option throws even when it repeats the same flag.
            if (!notesOption.empty())
                throw UsageError("index write takes one of --notes, --notes-file and --notes-from");
            notesOption = arg;
            notesValue = value(i);
        } else if (arg == "-o") {
            output = value(i);
        } else if (arg == "--name") {
            indexName = value(i);
        } else if (arg == "--sign-key") {
            signKey = value(i);
        } else if (arg == "--product") {
            products.push_back(value(i));
        } else if (arg == "--expires-in") {
            expiresIn = value(i);
        } else if (arg == "--patch-from") {
            patchFrom.push_back(parsePatchSource(value(i)));
        } else if (arg == "--portable-patch-from") {
            portablePatchFrom.push_back(parsePatchSource(value(i)));
        } else if (arg == "--channel") {
            channelGiven = value(i);
        } else {
            throw UsageError("unexpected argument '" + arg + "'");
        }
    }
    if (setup.empty())
        throw UsageError("index write needs --setup FILE");
    // Portable patches need a separate portable file. With --only-portable the setup is the
    // portable file, and its patches come from --patch-from instead.
    if (!portablePatchFrom.empty() && (!withPortable || onlyPortable))
        throw UsageError("--portable-patch-from needs --portable (with --only-portable, use --patch-from)");
    const std::optional<std::chrono::sys_seconds> expires =
        expiresIn ? std::optional(expiryIn(*expiresIn)) : std::nullopt;
    // Checked after expiryIn has run, so an invalid --expires-in value is reported before this
    // conflict.
    if (!version.empty() && !versionFrom.empty())
        throw UsageError("index write takes one of --version and --version-from");
    if (indexName.find('/') != std::string::npos || indexName == "." || indexName == "..")
        throw UsageError("--name takes the index's name without a folder, as the component's IndexName");
    if (!signKey.empty() && products.empty())
        throw UsageError(
            "index write --sign-key needs --product GUID, the product's CheckGUID (its catalog key)");
    const std::vector<std::string> guids = productGUIDs(products);
    const std::string channel = channelOption(channelGiven);
    // The name the product fetches and checks, and so the file's.
    const std::optional<std::string> name =
        indexName.empty() ? std::nullopt : std::optional(signatureNameOf({}, indexName));

    // The version comes from --version-from's file, or else from the setup's FileVersion, trimmed.
    // If none is found, the command writes nothing and returns 1 instead of throwing a usage
    // error.
    if (version.empty()) {
        const std::string& from = versionFrom.empty() ? setup : versionFrom;
        version = trimmed(orveld::GetVersionInfoString(from, "FileVersion"));
        if (version.empty()) {
            std::cerr << "quorvtool: '" << from << "' has no version information; give the version with "
                      << "--version or --version-from\n";
            return 1;
        }
    }

    // The same choice of files as the dialog: in only-portable mode the setup
    // is the portable executable; otherwise the application file (--portable
    // FILE, else the file the version came from), else the setup.
    orveld::IndexSources sources;
    sources.Created = orveld::DateTimeNow();
    sources.Version = version;
    sources.WriteSetup = !onlyPortable;
    sources.SetupPath = setup;
    sources.SetupName = userText(orveld::FileNameOf(setup));
    sources.WritePortable = withPortable || onlyPortable;
    if (sources.WritePortable) {
        // For the portable path, --only-portable uses the setup. Otherwise the order is --portable
        // FILE, then the --version-from file, then the setup.
        if (onlyPortable)
            sources.PortablePath = setup;
        else if (!portable.empty())
            sources.PortablePath = portable;
        else if (!versionFrom.empty())
            sources.PortablePath = versionFrom;
        else
            sources.PortablePath = setup;
        sources.PortableName =
            portableName.empty()
                ? orveld::DefaultPortableName(userText(orveld::FileNameOf(sources.PortablePath)))
                : portableName;
    }
    // --notes and --notes-file are split into lines. --notes-from brings in another index's
    // imported notes as one element, unsplit.
    if (notesOption == "--notes")
        sources.NotesLines = splitLines(ansiArgument(notesValue));
    else if (notesOption == "--notes-file")
        sources.NotesLines = splitLines(readTextFile(notesValue));
    else if (notesOption == "--notes-from")
        sources.NotesLines = {orveld::ImportIndexNotes(orveld::LoadIndexFile(notesValue))};

    // A channel's index lies beside the stable one, as NAME-CHANNEL.xml.
    std::string signedName;
    // There are three cases. With --name and no -o, the file is ChannelIndexName(name, channel) +
    // ".xml" in the default index path's folder, and the bare name is signed, since the channel
    // goes to SignIndex on its own. With neither, the default path's last four characters are cut
    // and "-CHANNEL" is inserted, so "dist/app.xml" with channel "beta" becomes
    // "dist/app-beta.xml". With -o, the name signed is --name, else one derived from the output
    // path and channel.
    if (name && output.empty()) {
        const std::string folder = orveld::FolderOf(orveld::DefaultIndexPath(setup));
        output = (folder.empty() ? std::string() : folder + "/") + orveld::ChannelIndexName(*name, channel) + ".xml";
        signedName = *name;
    } else if (output.empty()) {
        const std::string stable = orveld::DefaultIndexPath(setup);
        signedName = signatureNameOf(stable, std::nullopt);
        output = stable.substr(0, stable.size() - 4) + (channel.empty() ? "" : "-" + channel) + ".xml";
    } else {
        signedName = name ? *name : channelSignatureNameOf(output, std::nullopt, channel);
    }
    // The warning checks the name that will actually be written, so it runs only once output is
    // settled.
    warnAboutVersionedName(output, setup);
    orveld::IndexFileRecord record = orveld::MakeIndexRecord(sources);
    // The expiry is set on the record after MakeIndexRecord, so it is the value that
    // BuildIndexFile writes.
    record.Expires = expires;
    // Patches lie beside the index, where the files it names are fetched from.
    const std::string folder = orveld::FolderOf(output);
    // With --only-portable, --patch-from patches target the portable file and no setup patches are
    // made. Otherwise they target the setup, and --portable-patch-from fills the portable list
    // separately.
    if (onlyPortable)
        record.PortablePatches =
            makeReleasePatches(patchFrom, sources.PortablePath, sources.PortableName, folder);
    else
        record.SetupPatches = makeReleasePatches(patchFrom, setup, sources.SetupName, folder);
    if (sources.WritePortable && !onlyPortable)
        record.PortablePatches =
            makeReleasePatches(portablePatchFrom, sources.PortablePath, sources.PortableName, folder);
    std::string text = orveld::BuildIndexFile(record);
    // The signature covers the exact built text and binds the signed name, the product GUIDs and
    // the channel. Changing any of them later would need a fresh signature.
    if (!signKey.empty())
        text = orveld::IndexSigningKey::Load(signKey).SignIndex(text, {signedName, guids, channel});
    printIndexWarnings(output, text);
    // The path goes to stdout only after the write, so a pipeline reading it gets a file that
    // exists.
    orveld::replaceFileContents(output, text);
    std::cout << output << '\n' << std::flush;
    return 0;
}

// "write" is passed the full argument list, subcommand included, while sign, verify and rollout
// get only what follows it.
int runIndex(const Args& a) {
    if (!a.empty() && a[0] == "write")
        return runIndexWrite(a);
    if (!a.empty() && a[0] == "sign")
        return runIndexSign(Args(a.begin() + 1, a.end()));
    if (!a.empty() && a[0] == "verify")
        return runIndexVerify(Args(a.begin() + 1, a.end()));
    if (!a.empty() && a[0] == "rollout")
        return runIndexRollout(Args(a.begin() + 1, a.end()));
    if (a.empty() || a[0] != "read")
        throw UsageError("index needs the subcommand read, write, sign or verify, or rollout");
    std::string path;
    orveld::IndexEntryFilter filter;
    bool filtered = false;
    for (std::size_t i = 1; i < a.size(); ++i) {
        // At most one filter is allowed. --setup-only sets SetupAllowed and clears
        // PortableAllowed, and --portable-only does the reverse. With neither, the filter keeps
        // its default.
        if (a[i] == "--setup-only" || a[i] == "--portable-only") {
            if (filtered)
                throw UsageError("index read takes at most one of --setup-only and --portable-only");
            filtered = true;
            filter.PortableAllowed = a[i] == "--portable-only";
            filter.SetupAllowed = a[i] == "--setup-only";
        } else if (a[i].starts_with("--") || !path.empty()) {
            throw UsageError("unexpected argument '" + a[i] + "'");
        } else {
            path = a[i];
        }
    }
    if (path.empty())
        throw UsageError("index read needs FILE");

    // This call is outside the try, so nothing it throws reaches the IndexError handler below.
    const std::string body = orveld::LoadIndexFile(path);
    orveld::UpdateIndex index;
    std::string imported;
    // Both readers parse the same body, but only ReadUpdateIndex applies the filter; imported
    // notes ignore it.
    try {
        index = orveld::ReadUpdateIndex(body, filter);
        imported = orveld::ImportIndexNotes(body);
    } catch (const orveld::IndexError& e) {
        // The readers' own message, exactly as the programs show it.
        std::cerr << e.what() << '\n';
        return 1;
    }
    // The result is a single JSON object on one line: both entries, the index's notes, and the
    // notes as the importer reads them.
    std::cout << "{\"setup\":" << jsonEntry(index.Setup) << ",\"portable\":" << jsonEntry(index.Portable)
              << ",\"notes\":" << jsonAnsi(index.Notes) << ",\"imported_notes\":" << jsonAnsi(imported)
              << "}\n"
              << std::flush;
    return 0;
}

} // namespace

// The usage text appends the sign/verify and rollout usage, so "index" help lists every
// subcommand.
const Command indexCommand{
    "index",
    std::string(
        "index read FILE [--setup-only|--portable-only]   (the entries and notes an index gives, as "
        "JSON)\n"
        "index write --setup FILE [--version V | --version-from EXE] [--portable [FILE]] "
        "[--portable-name NAME] [--only-portable] [--notes TEXT | --notes-file FILE | --notes-from INDEX] "
        "[-o OUT] [--name INDEX] [--channel CHANNEL] [--expires-in DAYS] "
        "[--sign-key KEYFILE --product GUID [--product GUID...]] "
        "[--patch-from OLDFILE:VERSION...] [--portable-patch-from OLDFILE:VERSION...]  "
        "(writes an index as the authoring dialog does, with the files' SHA-256, as OUT or else as the file "
        "a "
        "product with IndexName INDEX fetches, beside the setup; with --channel, INDEX-CHANNEL.xml, the "
        "channel's index; signed with the key for the products, the channel and that name, or the file's "
        "name without \".xml\"; each --patch-from makes a patch from that earlier release's file to the setup "
        "(the portable file with --only-portable; --portable-patch-from: to the portable file) beside the "
        "index, listed when smaller than half the file; prints its path)\n") +
        IndexSignUsage + "\n" + IndexRolloutUsage,
    runIndex};

} // namespace quorvtool
