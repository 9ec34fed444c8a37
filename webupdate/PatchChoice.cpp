/*
 * Decides whether an update can be fetched as a patch, and keeps the base file open so the patch
 * can be applied to it. OpenPatchBase returns a read-only descriptor for the base, and ChoosePatch
 * takes ownership of it. ChoosePatch refuses the patch route unless the entry's result can be
 * verified, a patch starts from the installed version, and the base hashes to that patch's base
 * digest. PatchChoice owns the descriptor and closes it on destruction or reassignment, so moving
 * one hands the descriptor on and leaves the source at -1.
 */
#include "PatchChoice.h"

#include "FileVersionInfo.h"
#include "ProductCache.h"

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orveld {

namespace {

// Hashes the whole file from offset 0 with pread, so the descriptor's own file position is left
// unchanged for whoever reads the base next. An interrupted read is retried; any other read error
// gives nullopt.
std::optional<Sha256Digest> digestOf(int fd) {
    Sha256 hasher;
    std::vector<char> buffer(1 << 20);
    off_t at = 0;
    for (;;) {
        const auto n = ::pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return hasher.Final();
        hasher.Update(buffer.data(), static_cast<std::size_t>(n));
        at += n;
    }
}

std::string sizeText(std::int64_t size) {
    char text[32];
    const double s = static_cast<double>(size);
    // The thresholds are binary: 512 gives "512 bytes", 1500 gives "1 kB" (1500/1024 rounded to no
    // decimals), and 1153434 gives "1.1 MB".
    if (size < 1024)
        std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(size));
    else if (size < 1048576)
        std::snprintf(text, sizeof text, "%.0f kB", s / 1024);
    else if (size < 1073741824)
        std::snprintf(text, sizeof text, "%.1f MB", s / 1048576);
    else
        std::snprintf(text, sizeof text, "%.1f GB", s / 1073741824);
    return text;
}

} // namespace

std::string PatchOfferText(std::int64_t patchSize, std::int64_t setupSize) {
    return "patch " + sizeText(patchSize) + " of " + sizeText(setupSize);
}

// The source's descriptor is swapped for -1, so only one object ever closes it.
PatchChoice::PatchChoice(PatchChoice&& other) noexcept
    : Patch(std::move(other.Patch)), Reason(std::move(other.Reason)), BaseFd(std::exchange(other.BaseFd, -1)) {}

PatchChoice& PatchChoice::operator=(PatchChoice&& other) noexcept {
    if (this != &other) {
        // Closes the descriptor this object already holds before taking the other's; the
        // self-check keeps self-assignment from closing its own descriptor.
        if (BaseFd >= 0)
            ::close(BaseFd);
        Patch = std::move(other.Patch);
        Reason = std::move(other.Reason);
        BaseFd = std::exchange(other.BaseFd, -1);
    }
    return *this;
}

PatchChoice::~PatchChoice() {
    if (BaseFd >= 0)
        ::close(BaseFd);
}

int OpenPatchBase(bool portable, const std::string& programFile, const std::string& guid,
                  const std::string& installedVersion) {
    if (!portable)
        return OpenSetupBase(guid, installedVersion);
    if (programFile.empty())
        return -1;
    const int fd = ::open(programFile.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // A file that cannot be stat'ed, or is not a regular file, is rejected; a failed open already
    // yields -1 as it is.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

PatchChoice ChoosePatch(const IndexEntry& entry, const std::string& installed,
                        const std::optional<Sha256Digest>& digest, int baseFd) {
    PatchChoice choice;
    choice.BaseFd = baseFd;
    // Every rejection goes through here, so the descriptor taken over is closed and BaseFd reset;
    // the returned choice has no Patch and carries a Reason.
    const auto none = [&](std::string reason) {
        if (choice.BaseFd >= 0)
            ::close(choice.BaseFd);
        choice.BaseFd = -1;
        choice.Reason = std::move(reason);
        return std::move(choice);
    };
    if (entry.Patches.empty())
        return none("the index offers no patch");
    // Without the expected digest and a positive size the patched result could not be verified, so
    // no patch is tried even when one exists.
    if (!digest || !entry.Size || *entry.Size <= 0)
        return none("the entry has no sha256 and size to check a patched file against");
    // An empty installed version matches nothing and ends at the "no patch starts from" reason.
    // Example: with patches from 2.0 and 2.1 and installed 2.1, only the 2.1 patch is kept.
    std::vector<const IndexPatch*> fromInstalled;
    for (const IndexPatch& patch : entry.Patches)
        if (!installed.empty() && CompareVersions(patch.From, installed) == 0)
            fromInstalled.push_back(&patch);
    if (fromInstalled.empty())
        return none("no patch starts from the installed version " + installed);
    if (baseFd < 0)
        return none("there is no base file of version " + installed + " to apply a patch to");
    // The base is hashed once and compared with each candidate in order; the first match wins and
    // keeps BaseFd open in the returned choice.
    const auto base = digestOf(baseFd);
    if (!base)
        return none("the base file cannot be read");
    for (const IndexPatch* patch : fromInstalled)
        if (patch->BaseSha256 == *base) {
            choice.Patch = *patch;
            return choice;
        }
    return none("the base file of version " + installed + " is not the one the patch starts from");
}

} // namespace orveld
