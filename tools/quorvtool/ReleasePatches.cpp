/*
 * Makes and checks the delta patches an update index lists. parsePatchSource turns OLDFILE:VERSION
 * into a source, and patchFileName gives the published name of its patch. makeReleasePatches makes
 * a patch from each earlier file to the new file in the index's folder, deletes any that is not
 * under half the new file's size, and returns index lines for the rest. checkListedPatches reads
 * an index back and compares each patch listed under its Setup and Portable entries with the file
 * of that name beside it.
 */
#include "ReleasePatches.h"

#include "Command.h"
#include "SignCommands.h"
#include "TerminalText.h"

#include "DeltaPatch.h"
#include "FileVersionInfo.h"
#include "IndexAuthoring.h"
#include "Sha256.h"

#include <iostream>

#include <unistd.h>

namespace quorvtool {

PatchSource parsePatchSource(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        throw UsageError("--patch-from takes OLDFILE:VERSION, the earlier release's file and its version");
    PatchSource source{text.substr(0, colon), text.substr(colon + 1)};
    if (!orveld::IsExactVersion(source.Version))
        throw UsageError("--patch-from: '" + source.Version + "' is not a version such as 2.0.0.0");
    return source;
}

std::string patchFileName(const std::string& entryFile, const std::string& fromVersion) {
    return entryFile + ".from-" + fromVersion + ".zst";
}

std::vector<orveld::IndexPatchLine> makeReleasePatches(const std::vector<PatchSource>& sources,
                                                       const std::string& newFile,
                                                       const std::string& publishedName,
                                                       const std::string& folder) {
    std::vector<orveld::IndexPatchLine> lines;
    if (sources.empty())
        return lines;
    // The new file's facts are read once, before any patch is made, and every source's patch is
    // measured against that size; an unreadable new file stops the whole run.
    const auto full = orveld::FileFactsOf(newFile);
    if (!full)
        throw orveld::FileSizeError();
    for (const PatchSource& source : sources) {
        const auto base = orveld::FileFactsOf(source.OldFile);
        if (!base)
            throw std::runtime_error("cannot read the earlier release's file '" + source.OldFile + "'");
        const std::string name = patchFileName(publishedName, source.Version);
        // `name` is what the index lists, and `path` is where the patch is written. The two differ
        // only when the index lies in another folder.
        const std::string path = (folder.empty() ? std::string() : folder + "/") + name;
        // Long matching, a high level: made once, fetched by every installed copy.
        const std::uint64_t size = orveld::MakePatch(source.OldFile, newFile, path, {19, {}});
        // The test multiplies rather than divides, so no rounding is involved. For a 100-byte
        // file, a 50-byte patch gives 100 >= 100 and is dropped, while a 49-byte patch is kept.
        if (size * 2 >= static_cast<std::uint64_t>(full->Size)) {
            ::unlink(path.c_str());
            std::cerr << "quorvtool: the patch from " << terminalText(source.Version) << " is " << size
                      << " bytes, not less than half of the " << full->Size
                      << " bytes of the whole file; it is left out\n";
            continue;
        }
        // The line holds the source version, the SHA-256 of the earlier file, the published name
        // in the index's 8-bit text, the patch size, and the hash of the patch file as written.
        lines.push_back({source.Version, base->Sha256, userText(name), static_cast<std::int64_t>(size),
                         orveld::Sha256Hex(orveld::Sha256OfFile(path))});
        std::cerr << "quorvtool: patch from " << terminalText(source.Version) << ": " << path << " (" << size
                  << " of " << full->Size << " bytes)\n";
    }
    return lines;
}

// A patch missing beside the index is only reported on stdout and does not make the result false.
// Only a patch that is present but differs in size or hash does that.
bool checkListedPatches(const std::string& indexPath, const std::string& body) {
    const orveld::UpdateIndex index = orveld::ReadUpdateIndex(body);
    const std::string folder = orveld::FolderOf(indexPath);
    bool good = true;
    for (const auto* entry : {&index.Setup, &index.Portable}) {
        if (!*entry)
            continue;
        for (const orveld::IndexPatch& patch : (*entry)->Patches) {
            const std::string path = (folder.empty() ? std::string() : folder + "/") + patch.File;
            const std::string shown = terminalText(patch.File);
            const auto facts = orveld::FileFactsOf(path);
            if (!facts) {
                std::cout << "patch " << shown << ": not beside the index\n";
                continue;
            }
            const bool sized = facts->Size == patch.Size;
            // The facts carry the hash as hex text, while the index's hash is converted with
            // Sha256Hex before the two are compared.
            const bool hashed = facts->Sha256 == orveld::Sha256Hex(patch.Sha256);
            if (sized && hashed) {
                std::cout << "patch " << shown << ": matches\n";
                continue;
            }
            good = false;
            std::cout << "patch " << shown << ": does not match\n";
            // When the size differs, the sizes are reported; the hash is named only when the size
            // matches.
            std::cerr << "quorvtool: the patch " << shown << " beside the index "
                      << (sized ? "has another SHA-256 than listed"
                                : "is " + std::to_string(facts->Size) + " bytes, the index says " +
                                      std::to_string(patch.Size))
                      << '\n';
        }
    }
    return good;
}

} // namespace quorvtool
