#pragma once

// PatchChoice: whether an update can travel as a patch, and which one.
//
// A patch is used only when its entry's result can be checked (the entry has a
// `sha256` and a `size`), it starts from the installed version, and the base
// file at hand hashes to the patch's `base-sha256`. The base is the installed
// program for a portable update and the product's kept setup for a setup
// (ProductCache.h); nothing else is ever a base.
//
// Plain C++, no Qt.

#include "IndexFile.h"
#include "Sha256.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orveld {

struct PatchChoice {
    std::optional<IndexPatch> Patch; // the patch to use; nullopt: download the whole file
    std::string Reason;              // why not, for the log ("" when there is a patch)
    int BaseFd = -1;                 // the base, open for reading, while there is a patch

    PatchChoice() = default;
    PatchChoice(PatchChoice&& other) noexcept;
    PatchChoice& operator=(PatchChoice&& other) noexcept;
    ~PatchChoice();
};

// Where the base of an entry's patch is, opened read-only: the installed
// program file for a portable entry, the product's kept setup for a setup
// entry (when it installed `installedVersion`). -1 when there is none.
int OpenPatchBase(bool portable, const std::string& programFile, const std::string& guid,
                  const std::string& installedVersion);

// The patch of `entry` that turns the base open as `baseFd` into the entry's
// file, for the installed version `installed`. Takes ownership of baseFd
// (closed unless it is handed on in the choice). `digest`: what the entry's
// file must hash to (none: no patch, since its result could not be checked).
PatchChoice ChoosePatch(const IndexEntry& entry, const std::string& installed,
                        const std::optional<Sha256Digest>& digest, int baseFd);

// "patch 1.1 MB of 9.0 MB": what an update downloads when it travels as a
// patch, beside the whole setup's size (bytes below a kilobyte, kB below a
// megabyte, one decimal for MB and GB, "." as the decimal point).
std::string PatchOfferText(std::int64_t patchSize, std::int64_t setupSize);

} // namespace orveld
