#pragma once

// DeltaPatch: binary deltas between two releases of one file, made and applied
// with zstd using the earlier file as the reference (the same format as
// `zstd --patch-from`, a standard zstd frame).
//
// A patch is only ever a shortcut: whoever applies it checks the base before
// and the result after against digests from elsewhere (a signed index). What
// this unit guarantees is the bound: the result is exactly the size it was
// asked for, and the decoder never takes a window larger than that size and
// the base call for, so a hostile patch cannot make it allocate more.
//
// Memory: base and result are mapped from their files, and the decoder decodes
// straight into the mapped result, so it needs no window buffer of its own: its
// own memory is a few hundred kilobytes whatever the sizes. The mapped pages
// are let go of as the result grows, so what stays resident is a few tens of
// megabytes even for a setup of hundreds.
//
// Plain C++, no Qt. Failures are PatchError with a message for the log.

#include "Sha256.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace orveld {

class PatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The window (as a power of two) that covers a base and a result of these
// sizes: the smallest that holds the larger one whole, at least 2^10 bytes.
int PatchWindowLog(std::uint64_t baseSize, std::uint64_t resultSize);

struct PatchMaking {
    int Level = 19;
    // Called with the bytes of the new file read so far (may stay empty).
    std::function<void(std::uint64_t done, std::uint64_t total)> Progress;
};

// Writes into `patchPath` (replacing it) the patch that turns `basePath` into
// `newPath`, and returns its size. Long-distance matching is on and the window
// covers both files, so moved code is still found.
std::uint64_t MakePatch(const std::string& basePath, const std::string& newPath, const std::string& patchPath,
                        const PatchMaking& making = {});

// What came of applying a patch.
struct PatchResult {
    Sha256Digest Digest{}; // of the result as written
    // The most the decoder allocated at once (its context and buffers).
    std::uint64_t DecoderPeakBytes = 0;
};

// Applies the patch read from `patchFd` (from its current offset to its end)
// to the base open as `baseFd`, writing the result into `outFd` (an empty
// file opened for reading and writing), which ends up exactly `resultSize`
// bytes long. Throws PatchError when the patch is damaged, was made for
// another base, announces another size, needs a larger window than
// PatchWindowLog allows, or does not end where the result does; the output
// file then holds nothing usable.
PatchResult ApplyPatch(int baseFd, int patchFd, int outFd, std::uint64_t resultSize);

} // namespace orveld
