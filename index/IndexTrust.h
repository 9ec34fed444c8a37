#pragma once

// What the update engine requires of an index and a download before anything
// runs. An application that carries public keys accepts only an index signed
// with one of them for its own GUID, index name and channel, not expired, and
// then only an entry that names its file's SHA-256. Whether or not there is a key, an entry's
// SHA-256 binds the download: it is hashed while it is written and compared
// before it is started.
//
// Plain C++; failures throw IndexError with the message the engine reports.
// Messages end without a full stop: the engine's error box adds one.

#include "IndexFile.h"
#include "IndexSignature.h"
#include "Sha256.h"

#include <chrono>
#include <optional>
#include <string_view>

namespace orveld {

inline constexpr std::string_view IndexNotSignedText = "The update index is not signed with the expected key";
inline constexpr std::string_view IndexNoDigestText =
    "The update index gives no SHA-256 digest of the file to download";
inline constexpr std::string_view IndexBadDigestText =
    "The update index gives a SHA-256 digest that is not 64 hexadecimal digits";
inline constexpr std::string_view DownloadMismatchText = "The downloaded file does not match its index";

// Who checks an index: the product's GUID (its catalog key, CheckGUID), its
// index name as the request holds it (8-bit text, the file name without
// ".xml"; compared as UTF-8, the signed text's encoding) and its channel
// (empty for the stable releases).
struct IndexChecker {
    std::string_view Product;
    std::string_view IndexName;
    std::string_view Channel;
};

// What a check found: the key that verified and the expiry (nothing of
// either without keys).
struct IndexTrusted {
    std::optional<Ed25519PublicKey> Key;
    std::optional<std::chrono::sys_seconds> Expires;
};

// Nothing without a key (publicKeys empty). With keys (several separated by
// commas or blanks, while a maker moves from one key to the next): throws
// IndexError unless body ends in a signature line that one of them verifies
// for who's product, index name and channel, and the index has not expired
// at now. The message is IndexNotSignedText, or says that the index is
// signed in an older form, for another product, name or channel, or when it
// expired; another one naming the item when publicKeys holds something that
// is no key. `quorvtool index verify` runs this same check.
IndexTrusted CheckIndexSignature(std::string_view body, std::string_view publicKeys, const IndexChecker& who,
                                 std::chrono::sys_seconds now);

// The index's expiry, checked at now: throws IndexError ("The update index
// expired on 2027-01-31; ...") once it has passed, or when an `expires` is no
// UTC date-time. Returns the expiry, nullopt when the index has none.
std::optional<std::chrono::sys_seconds> CheckIndexExpiry(std::string_view body, std::chrono::sys_seconds now);

// The digest the chosen entry's download must have: nothing when the entry
// gives none and there is no key. Throws IndexError with IndexNoDigestText when
// there is a key and no digest, and with IndexBadDigestText for a `sha256` that
// is not 64 hexadecimal digits.
std::optional<Sha256Digest> DigestToCheck(const IndexEntry& entry, bool keyed);

} // namespace orveld
