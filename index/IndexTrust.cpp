#include "IndexTrust.h"

#include "IndexSignature.h"

namespace orveld {

void CheckIndexSignature(std::string_view body, std::string_view publicKeys, std::string_view indexName,
                         std::chrono::sys_seconds now) {
    if (publicKeys.empty())
        return;
    const std::vector<Ed25519PublicKey> keys = ParsePublicKeys(publicKeys);
    const IndexVerification v = VerifyIndexSignature(body, keys, indexName);
    switch (v.verdict) {
    case IndexVerification::Valid:
        break;
    case IndexVerification::OldForm:
    case IndexVerification::WrongName:
        throw IndexError(v.reason);
    default:
        throw IndexError(std::string(IndexNotSignedText));
    }
    CheckIndexExpiry(body, now);
}

std::optional<std::chrono::sys_seconds> CheckIndexExpiry(std::string_view body,
                                                         std::chrono::sys_seconds now) {
    const auto expires = ReadIndexExpiry(body);
    if (expires && now >= *expires)
        throw IndexError("The update index expired on " + FormatIndexExpiry(*expires).substr(0, 10) +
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
