#pragma once

// Staged rollouts: a maker offers a release to a share of the machines first
// (`rollout="PERCENT"` on its `setup` or `portable` entry, signed with the
// rest of the index) and raises the share, or halts the release with 0.
//
// Whether this machine takes part is decided without asking anyone:
//
//     bucket = u32be(SHA-256(key || guid || version)[0..3]) mod 100
//     member = bucket < percent
//
//  - key: the machine key, 16 random bytes made once per user and kept in the
//    store (REG_BINARY "RolloutKey" under Software\ORVELD\Quorvane);
//  - guid: the product's GUID as the catalog names it, braced and upper case,
//    "{8-4-4-4-12}", as 38 ASCII bytes;
//  - version: the offered version exactly as the index's `version` attribute
//    gives it (ASCII, "2.1.0.340");
//  - u32be: the first four bytes of the digest read as a big-endian number.
// So a machine's bucket is fixed for one release and drawn afresh for the
// next, and raising the percentage keeps every machine that was in.
//
// What the decision means depends on who asked for the check: a check that
// runs by itself (start-up and silent checks, a console pass, check --notify,
// an unattended install) holds a release back from a machine outside the
// share; a check the user asks for on one product still shows it, marked as
// staged. A halted release (0) is offered to nobody.
//
// Plain C++. The store functions throw RegistryError as the store does.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orveld {

class UserRegistry;

using RolloutKey = std::array<std::uint8_t, 16>;

inline constexpr std::string_view RolloutKeyPath = "Software\\ORVELD\\Quorvane";
inline constexpr std::string_view RolloutKeyValue = "RolloutKey";
inline constexpr std::string_view StagedText = "staged: not yet offered to everyone";

// This machine's number for the release, 0 to 99 (see above). `guid` is
// taken in its braced upper-case form when it is a GUID, else as it stands.
std::uint32_t RolloutBucket(const RolloutKey& key, std::string_view guid, std::string_view version);

// A `rollout` attribute: absent (empty) is 100; otherwise one to three
// decimal digits from 0 to 100, nothing else. nullopt when it is not one.
std::optional<int> ParseRollout(std::string_view text);

// The user's machine key: the stored one, or a new random one stored in the
// same write transaction, so two programs starting at once agree on one key.
// A stored value that is not 16 bytes of REG_BINARY is replaced.
RolloutKey LoadRolloutKey(UserRegistry& reg);

// What the rollout made of the release a check looked at.
struct RolloutState {
    int Percent = 100;       // of the release offered or held back
    bool Staged = false;     // offered although this machine is not in the share yet
    bool HeldBack = false;   // newer, but not offered to this machine yet
    bool Halted = false;     // newer, but its maker halted it (rollout 0)
    std::string Version;     // the release held back or halted

    bool operator==(const RolloutState&) const = default;
};

// How one newer release stands for this machine.
enum class RolloutVerdict { Offered, Staged, HeldBack, Halted };
RolloutVerdict DecideRollout(int percent, std::uint32_t bucket, bool automatic);

// "held back by a staged rollout (10 %)"
std::string HeldBackText(int percent);

} // namespace orveld
