#pragma once

// Unattended updates: the user's choice per product ("AutoUpdate", REG_DWORD 1
// or 0, an extra value of the catalog entry written only when the user sets
// it), what the last unattended install did ("LastAutoUpdate"), which products
// an unattended run may install, and which of its failures were announced.
//
// Only products with a public key install unattended: their downloads are
// bound to the maker's signature, so nobody is asked to trust what runs.
//
// Plain C++; store failures throw RegistryError. Text is 8-bit (Windows-1252).

#include "GlobalCatalog.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orveld {

class UserRegistry;

// Why an unsigned product is passed by, and the console's tooltip for it.
inline constexpr std::string_view NotSignedText = "not signed: install it yourself";

// Beside the catalog's key: the unattended installs that failed and were announced.
inline constexpr std::string_view AutoUpdateFailedKey = "Software\\ORVELD\\Quorvane\\AutoUpdateFailed";

// Sets "AutoUpdate" of an existing entry; false when the entry is not in the catalog.
bool SetAutoUpdate(UserRegistry& reg, std::string_view guid, bool on);

// Records an unattended install of `version` at `when` (days since 1899-12-30)
// as "LastAutoUpdate" = "YYYY-MM-DD VERSION"; false when the entry is gone.
bool RecordAutoUpdate(UserRegistry& reg, std::string_view guid, std::string_view version, double when);

struct LastAutoUpdate {
    std::string Date; // YYYY-MM-DD
    std::string Version;
};
// The parts of a "LastAutoUpdate" value; nothing for one that is not of that form.
std::optional<LastAutoUpdate> ParseLastAutoUpdate(std::string_view value);

// "Updated automatically to 2.1.0.0 on 2027-01-05", or "" when the record has
// no (readable) last unattended install.
std::string AutoUpdatedText(const TAppData& record);

// The product may be installed unattended at all: opted in and signed.
bool MayUpdateAutomatically(const TAppData& record);

// The update the last check found will be installed by the unattended run:
// opted in, signed, not kept out of Install all, not running now. The check's
// announcement leaves these out; the unattended run announces them.
bool WillUpdateAutomatically(const TAppData& record);

// Whether the failure of installing `version` of `guid` unattended was announced,
// and recording that it was (at `when`).
bool AutoUpdateFailureAnnounced(UserRegistry& reg, std::string_view guid, std::string_view version);
void MarkAutoUpdateFailureAnnounced(UserRegistry& reg, std::string_view guid, std::string_view version,
                                    double when);

// One product's line of an announcement of unattended installs, "Title VERSION"
// or "Title VERSION: REASON", as AnnouncementBody writes its lines.
struct AutoUpdateLine {
    std::string Title;
    std::string Version;
    std::string Reason; // empty for an install
};
// The notification's body, with the limits of AnnouncementBody.
std::string AutoUpdateBody(const std::vector<AutoUpdateLine>& lines, std::size_t most = 5);

} // namespace orveld
