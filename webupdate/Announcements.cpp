/*
 * Decides which products' updates still need announcing and writes the notification text.
 * NotYetAnnounced keeps the products that have a NewVersion, are not skipped, and have no value
 * for that version under their GUID's subkey of AnnouncedKey. MarkAnnounced then records those
 * versions in one write transaction, so a later call leaves them out. AnnouncementBody turns the
 * same pointer list into the text. The pointers point into the caller's products vector, so that
 * vector must stay alive and unchanged while they are used.
 */
#include "Announcements.h"

#include "UserRegistry.h"

#include <algorithm>

namespace orveld {

namespace {

// One product's line: its title's line breaks and other control characters
// become blanks, so a title cannot add lines, and the line is cut at
// AnnouncementLineLimit.
std::string line(const TAppData& product) {
    std::string text = product.Title + ' ' + product.NewVersion;
    // The cast matters because char may be signed: without it, Windows-1252 bytes 128 to 255 would
    // compare below 32 and be blanked.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            c = ' ';
    // A 250-character line keeps its first 197 characters plus "...", exactly 200.
    if (text.size() > AnnouncementLineLimit)
        text = text.substr(0, AnnouncementLineLimit - 3) + "...";
    return text;
}

} // namespace

std::vector<const TAppData*> NotYetAnnounced(UserRegistry& reg, const std::vector<TAppData>& products) {
    std::vector<const TAppData*> out;
    for (const auto& p : products)
        if (!p.NewVersion.empty() && !p.Skipped &&
            !reg.valueExists(subKey(AnnouncedKey, p.GUID), p.NewVersion))
            out.push_back(&p);
    return out;
}

void MarkAnnounced(UserRegistry& reg, const std::vector<const TAppData*>& products, double when) {
    UserRegistry::WriteTransaction tx(reg);
    for (const TAppData* p : products)
        reg.writeLaterDate(subKey(AnnouncedKey, p->GUID), p->NewVersion, when);
    tx.commit();
}

std::string AnnouncementBody(const std::vector<const TAppData*>& products, std::size_t most) {
    std::string body;
    // For 7 products and most 5, five lines are written, then "and 2 more".
    const std::size_t shown = std::min(products.size(), most);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i)
            body += '\n';
        body += line(*products[i]);
    }
    if (products.size() > shown)
        body += "\nand " + std::to_string(products.size() - shown) + " more";
    return body;
}

} // namespace orveld
