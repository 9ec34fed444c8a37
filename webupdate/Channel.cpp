/*
 * Normalizes release channel names, derives their titles and index names, and stores the user's
 * choice in a catalog entry through ChangeCatalogEntry. Throughout, the empty string stands for
 * the stable releases.
 */
#include "Channel.h"

#include "AsciiText.h"
#include "GlobalCatalog.h"
#include "UserRegistry.h"

namespace orveld {

std::optional<std::string> NormalizeChannel(std::string_view text) {
    // Only blanks and tabs are trimmed, so "  Beta\t" becomes "beta".
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    const std::string channel = lowerAscii(text);
    if (channel.empty() || channel == "stable")
        return std::string();
    // The length is checked after trimming and lower-casing. "-beta" is rejected, while "beta-2"
    // passes.
    if (channel.size() > 32 || channel.front() == '-')
        return std::nullopt;
    for (const char c : channel) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return std::nullopt;
    }
    return channel;
}

std::string ChannelTitle(std::string_view channel) {
    return channel.empty() ? std::string("stable") : std::string(channel);
}

std::string ChannelIndexName(std::string_view indexBase, std::string_view channel) {
    std::string name(indexBase);
    if (!channel.empty())
        name.append("-").append(channel);
    return name;
}

bool SetChannel(UserRegistry& reg, std::string_view guid, std::string_view channel) {
    return ChangeCatalogEntry(reg, guid, [&](const std::string& key) {
        // The stable releases remove the value rather than storing "", so an absent value and the
        // stable releases stay the same thing.
        if (channel.empty())
            reg.deleteValue(key, ChannelValue);
        else
            reg.writeString(key, ChannelValue, channel);
    });
}

} // namespace orveld
