#pragma once

// ProductCache: what the update runs keep for one product between runs, in a
// private folder of the user's download cache ("product-<GUID>", 0700, inside
// DownloadFolder()).
//
// The setup kept there is the base of the next setup's patch: the last setup
// of the product that was verified and started, named after the version it
// installs ("setup-2.1.0.0"). It counts as a base only while that version is
// the installed one (the setup then evidently ran through); one file per
// product, replaced by the next, removed with the product's catalog entry.
//
// Nothing here trusts what it finds: a base is hashed against the signed
// digest of a patch before it is used.
//
// Text is 8-bit bytes; paths go to the system unchanged. Nothing here needs Qt.
// Failures to keep something are logged, never thrown: a cache is a shortcut.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orveld {

// The product's private folder with a trailing '/', made (0700) when `create`
// and missing; "" without a GUID, without a usable downloads folder, or when
// the folder is not private to this user. GUIDs that differ only in letter
// case share one folder.
std::string ProductCacheFolder(std::string_view guid, bool create);

// Keeps the verified setup open as `fd` as the product's base, for `version`
// (the version it installs), replacing whatever was kept before. Reads
// through the descriptor, never the name. Logs and returns false when it
// cannot.
bool KeepSetupBase(std::string_view guid, int fd, std::string_view version);

// The kept setup of the product when it installed `installedVersion`, opened
// read-only; -1 when there is none for that version.
int OpenSetupBase(std::string_view guid, std::string_view installedVersion);

// A download cut off before its end, kept to be resumed: "partial" (linked to
// the download while it is written, so that even a killed process leaves it)
// and "partial.info", the entry it belongs to and the server's validator.
struct KeptPartial {
    std::string File;      // the entry's file name on the server
    std::string Sha256;    // the entry's digest, 64 lower-case hexadecimal digits
    std::int64_t Size = 0; // the entry's size
    std::string Validator; // a strong ETag, else the Last-Modified date
};

// What the product keeps of a partial download; nullopt when nothing (or
// nothing readable) is kept.
std::optional<KeptPartial> ReadKeptPartial(std::string_view guid);
// The kept partial file, opened read-only; -1 when there is none.
int OpenKeptPartial(std::string_view guid);
// Makes the download being written at `path` the product's partial for
// `info`, replacing what was kept. False (and logged) when it cannot, for
// example across file systems.
bool KeepPartial(std::string_view guid, const std::string& path, const KeptPartial& info);
// Forgets the kept partial (after the download completed, or when the index
// no longer offers its entry).
void DropPartial(std::string_view guid);

// Removes the product's folder with everything in it.
void RemoveProductCache(std::string_view guid);

} // namespace orveld
