#include "IndexTrust.h"

#include "IndexSignature.h"

namespace orveld {

void CheckIndexSignature(std::string_view body, std::string_view publicKey) {
    if (publicKey.empty())
        return;
    const auto key = ParsePublicKey(publicKey);
    if (!key)
        throw IndexError("The public key \"" + std::string(publicKey) +
                         "\" is not the base64 text of an Ed25519 public key");
    if (!VerifyIndexSignature(body, *key).valid())
        throw IndexError(std::string(IndexNotSignedText));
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
