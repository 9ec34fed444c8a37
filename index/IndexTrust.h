#pragma once

// What the update engine requires of an index and a download before anything
// runs. An application that carries a public key accepts only an index signed
// with it, and then only an entry that names its file's SHA-256. Whether or not
// there is a key, an entry's SHA-256 binds the download: it is hashed while it
// is written and compared before it is started.
//
// Plain C++; failures throw IndexError with the message the engine reports.
// Messages end without a full stop: the engine's error box adds one.

#include "IndexFile.h"
#include "Sha256.h"

#include <optional>
#include <string_view>

namespace orveld {

inline constexpr std::string_view IndexNotSignedText = "The update index is not signed with the expected key";
inline constexpr std::string_view IndexNoDigestText =
    "The update index gives no SHA-256 digest of the file to download";
inline constexpr std::string_view IndexBadDigestText =
    "The update index gives a SHA-256 digest that is not 64 hexadecimal digits";
inline constexpr std::string_view DownloadMismatchText = "The downloaded file does not match its index";

// Nothing without a key (publicKey empty). With one: throws IndexError with
// IndexNotSignedText unless body ends in a signature line that verifies under
// it, and a different message when publicKey is no base64 Ed25519 public key.
void CheckIndexSignature(std::string_view body, std::string_view publicKey);

// The digest the chosen entry's download must have: nothing when the entry
// gives none and there is no key. Throws IndexError with IndexNoDigestText when
// there is a key and no digest, and with IndexBadDigestText for a `sha256` that
// is not 64 hexadecimal digits.
std::optional<Sha256Digest> DigestToCheck(const IndexEntry& entry, bool keyed);

} // namespace orveld
