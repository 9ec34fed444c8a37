/*
 * Decides whether this machine gets a staged release: RolloutBucket hashes the stored per-user
 * key, the product GUID and the version into a bucket from 0 to 99, and DecideRollout compares
 * that bucket with the percentage ParseRollout reads from the index.
 */
#include "Rollout.h"

#include "GlobalCatalog.h"
#include "Sha256.h"
#include "Sodium.h"
#include "UserRegistry.h"

namespace orveld {

std::uint32_t RolloutBucket(const RolloutKey& key, std::string_view guid, std::string_view version) {
    const std::optional<std::string> canonical = ParseGUID(guid);
    Sha256 h;
    h.Update(key.data(), key.size());
    // A GUID is hashed in ParseGUID's canonical form, so any spelling it accepts gives one bucket;
    // other text is hashed as it stands.
    h.Update(canonical ? std::string_view(*canonical) : guid);
    h.Update(version);
    const Sha256Digest d = h.Final();
    const std::uint32_t n = (std::uint32_t{d[0]} << 24) | (std::uint32_t{d[1]} << 16) |
                            (std::uint32_t{d[2]} << 8) | std::uint32_t{d[3]};
    // A digest prefix of 291 gives bucket 91.
    return n % 100;
}

std::optional<int> ParseRollout(std::string_view text) {
    if (text.empty())
        return 100;
    // Capping at three digits also keeps n from overflowing.
    if (text.size() > 3)
        return std::nullopt;
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n > 100)
        return std::nullopt;
    return n;
}

RolloutKey LoadRolloutKey(UserRegistry& reg) {
    RolloutKey key{};
    // Reading inside the write transaction lets programs starting at once agree on one key.
    UserRegistry::WriteTransaction tx(reg);
    const std::optional<RegValue> stored = reg.readValue(RolloutKeyPath, RolloutKeyValue);
    if (stored && stored->type == REG_BINARY && stored->data.size() == key.size()) {
        std::copy(stored->data.begin(), stored->data.end(), key.begin());
        return key; // nothing written: the transaction rolls back
    }
    RequireSodium();
    randombytes_buf(key.data(), key.size());
    reg.writeBinary(RolloutKeyPath, RolloutKeyValue,
                    std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
    tx.commit();
    return key;
}

RolloutVerdict DecideRollout(int percent, std::uint32_t bucket, bool automatic) {
    if (percent <= 0)
        return RolloutVerdict::Halted;
    // With percent 10, buckets 0 to 9 are offered; 100 offers every bucket.
    if (bucket < static_cast<std::uint32_t>(percent))
        return RolloutVerdict::Offered;
    return automatic ? RolloutVerdict::HeldBack : RolloutVerdict::Staged;
}

std::string HeldBackText(int percent) {
    return "held back by a staged rollout (" + std::to_string(percent) + " %)";
}

} // namespace orveld
