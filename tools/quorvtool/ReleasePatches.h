#pragma once

// The patches `quorvtool index write --patch-from` makes for a release: each
// from an earlier release's file to the entry's file, written beside the index
// and listed only when it saves enough to be worth a second file.

#include "IndexFile.h"

#include <string>
#include <vector>

namespace quorvtool {

// "OLDFILE:VERSION" as given on the command line.
struct PatchSource {
    std::string OldFile;
    std::string Version;
};
// Splits at the last ":" (a path may hold one, a version does not); throws
// UsageError when either half is empty or the version is no exact version.
PatchSource parsePatchSource(const std::string& text);

// The name a patch is published under: "<file>.from-<version>.zst".
std::string patchFileName(const std::string& entryFile, const std::string& fromVersion);

// Makes the patch of each source into `folder` (the index's, with no trailing
// "/"; "" for the current one) and returns the lines to list. A patch that is
// not smaller than half of `newFile` is deleted again, and stderr says so.
std::vector<orveld::IndexPatchLine> makeReleasePatches(const std::vector<PatchSource>& sources,
                                                       const std::string& newFile,
                                                       const std::string& publishedName,
                                                       const std::string& folder);

// Checks every patch the index at `indexPath` (with the bytes `body`) lists
// against the file of that name beside it, when there is one: its size and
// SHA-256. Prints one line per patch on stdout ("patch NAME: matches", "...:
// not beside the index") and each mismatch on stderr. False on a mismatch.
bool checkListedPatches(const std::string& indexPath, const std::string& body);

} // namespace quorvtool
