#pragma once

// Which updates the desktop was told of already. A background check announces an
// update (a product at a new version) once: the (product, version) pairs that were
// announced are kept in the user registry store under AnnouncedKey, one subkey per
// product GUID holding one value per version (the date it was announced), so a
// later check announces only what is new. Skipped versions are never announced.
//
// Plain C++; store failures throw RegistryError. Text is 8-bit (Windows-1252).

#include "GlobalCatalog.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orveld {

class UserRegistry;

// Beside the catalog's key, never inside it: the console lists every subkey of that one.
inline constexpr std::string_view AnnouncedKey = "Software\\ORVELD\\Quorvane\\Announced";

// The products with an update (NewVersion set) whose version was not announced yet, in their order.
std::vector<const TAppData*> NotYetAnnounced(UserRegistry& reg, const std::vector<TAppData>& products);

// Records the products' new versions as announced `when` (days since 1899-12-30), in one transaction.
void MarkAnnounced(UserRegistry& reg, const std::vector<const TAppData*>& products, double when);

// The longest line of an announcement: a title or version from a hostile
// catalog or index must not fill the screen.
inline constexpr std::size_t AnnouncementLineLimit = 200;

// The notification's body: "Title NewVersion" a line (control characters in it
// as blanks, cut at AnnouncementLineLimit), at most `most` of them, then
// "and N more".
std::string AnnouncementBody(const std::vector<const TAppData*>& products, std::size_t most = 5);

} // namespace orveld
