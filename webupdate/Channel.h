#pragma once

// Release channels. A product follows the stable releases unless its catalog
// entry names a channel ("Channel", REG_SZ; absent or empty for the stable
// releases), set by the user or by the application's component. A channel
// has an index of its own beside the stable one: for the index name "App"
// and the channel "beta", "App-beta.xml". A product on a channel checks both
// and is offered the higher version, so it never falls behind the stable
// releases. Each index is signed for its channel (IndexSignature.h) under the
// product's index name, so one cannot be served as the other.
//
// Plain C++. Store failures throw RegistryError as the store does.

#include <optional>
#include <string>
#include <string_view>

namespace orveld {

class UserRegistry;

inline constexpr std::string_view ChannelValue = "Channel";

// A channel as it is kept and signed: lower case, 1 to 32 of a-z, 0-9 and
// "-", beginning with a letter or digit. "" and "stable" (any case, blanks
// around ignored) are the stable releases, given back as "". nullopt for
// anything else: a name that could not stand in a file name or a signature.
std::optional<std::string> NormalizeChannel(std::string_view text);

// "stable" for the stable releases, else the channel.
std::string ChannelTitle(std::string_view channel);

// The index name of the channel's index: "App" and "beta" give "App-beta";
// the stable releases ("") keep "App".
std::string ChannelIndexName(std::string_view indexBase, std::string_view channel);

// The user's choice for an entry that exists: a channel writes "Channel", the
// stable releases remove it. False when the entry is not in the catalog.
bool SetChannel(UserRegistry& reg, std::string_view guid, std::string_view channel);

} // namespace orveld
