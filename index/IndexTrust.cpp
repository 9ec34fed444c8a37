/*
 * Turns the signature and expiry checks into the engine's accept-or-throw rules.
 * CheckIndexSignature parses the key list, verifies the body against the product's UTF-8 index
 * name, GUID and channel, turns each failing verdict into an IndexError, and only then checks
 * expiry. DigestToCheck decides separately whether a download's digest is required.
 */
#include "IndexTrust.h"

#include "Ansi.h"

#include <cstdio>

namespace orveld {

IndexTrusted CheckIndexSignature(std::string_view body, std::string_view publicKeys, const IndexChecker& who,
                                 std::chrono::sys_seconds now) {
    // Without keys nothing is checked, expiry included, and the empty result tells the caller no
    // key verified.
    if (publicKeys.empty())
        return {};
    const std::vector<Ed25519PublicKey> keys = ParsePublicKeys(publicKeys);
    // The signed text is UTF-8; the request's name is the system's 8-bit text.
    const std::string name = ansiToUtf8(who.IndexName);
    const IndexVerification v = VerifyIndexSignature(body, keys, {name, who.Product, who.Channel});
    // Verdicts naming a specific mismatch pass their own reason on; TooLarge, Unsigned, Malformed
    // and WrongSignature all share IndexNotSignedText.
    switch (v.verdict) {
    case IndexVerification::Valid:
        break;
    case IndexVerification::OldForm:
    case IndexVerification::WrongProduct:
    case IndexVerification::WrongName:
    case IndexVerification::WrongChannel:
        throw IndexError(v.reason);
    default:
        throw IndexError(std::string(IndexNotSignedText));
    }
    // v.key is read only here, after Valid.
    return {keys[v.key], CheckIndexExpiry(body, now)};
}

namespace {

// The date of an expiry as written, whatever its year: a message must not
// fail on the date it reports.
std::string expiryDate(std::chrono::sys_seconds when) {
    const std::chrono::year_month_day date(std::chrono::floor<std::chrono::days>(when));
    char text[32];
    // The year goes through int with a wide buffer, so any year formats.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

} // namespace

std::optional<std::chrono::sys_seconds> CheckIndexExpiry(std::string_view body,
                                                         std::chrono::sys_seconds now) {
    const auto expires = ReadIndexExpiry(body);
    // An expiry equal to now already counts as passed.
    if (expires && now >= *expires)
        throw IndexError("The update index expired on " + expiryDate(*expires) +
                         "; its publisher must sign it again");
    return expires;
}

std::optional<Sha256Digest> DigestToCheck(const IndexEntry& entry, bool keyed) {
    if (entry.Sha256.empty()) {
        if (keyed)
            throw IndexError(std::string(IndexNoDigestText));
        return std::nullopt;
    }
    const auto digest = ParseSha256(entry.Sha256);
    if (!digest)
        throw IndexError(std::string(IndexBadDigestText));
    return digest;
}

} // namespace orveld
