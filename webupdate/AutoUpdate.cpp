/*
 * Keeps each product's unattended-update choice and last result in its catalog entry, and keeps
 * announced failures beside the catalog. The setters go through ChangeCatalogEntry, so they write
 * only into an existing entry, inside one transaction, and return false otherwise.
 * RecordAutoUpdate writes "YYYY-MM-DD VERSION", which ParseLastAutoUpdate reads back and
 * AutoUpdatedText shows. AutoUpdateBody reuses AnnouncementBody by packing each line into a
 * temporary TAppData.
 */
#include "AutoUpdate.h"

#include "Announcements.h"
#include "DateTime.h"
#include "ProductRunning.h"
#include "UserRegistry.h"

#include <cstdio>
#include <functional>

namespace orveld {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool SetAutoUpdate(UserRegistry& reg, std::string_view guid, bool on) {
    return ChangeCatalogEntry(reg, guid,
                              [&](const std::string& key) { reg.writeDword(key, "AutoUpdate", on ? 1 : 0); });
}

bool RecordAutoUpdate(UserRegistry& reg, std::string_view guid, std::string_view version, double when) {
    // When the date cannot be split, nothing is written and the result is false, the same as for a
    // missing entry.
    const auto t = SplitDateTime(when);
    if (!t)
        return false;
    char date[16];
    // Year 2027, month 1, day 5 gives "2027-01-05". snprintf never writes past the 16 bytes, even
    // for a longer year.
    std::snprintf(date, sizeof date, "%04d-%02u-%02u", t->Year, t->Month, t->Day);
    const std::string value = std::string(date) + ' ' + std::string(version);
    return ChangeCatalogEntry(reg, guid,
                              [&](const std::string& key) { reg.writeString(key, "LastAutoUpdate", value); });
}

std::optional<LastAutoUpdate> ParseLastAutoUpdate(std::string_view value) {
    // "YYYY-MM-DD VERSION": the date has a fixed width, the version is the rest.
    constexpr std::string_view shape = "0000-00-00 ";
    // The version must not be empty, so "2027-01-05 " alone is rejected.
    if (value.size() <= shape.size())
        return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // A '0' in the shape stands for any digit and every other character must match exactly.
        // Only the shape is checked, so "9999-99-99 1.0" is accepted.
        if (shape[i] == '0' ? !isDigit(value[i]) : value[i] != shape[i])
            return std::nullopt;
    }
    // The first 10 characters are the date, leaving out the blank that separates it from the
    // version.
    return LastAutoUpdate{std::string(value.substr(0, 10)), std::string(value.substr(shape.size()))};
}

std::string AutoUpdatedText(const TAppData& record) {
    const auto last = ParseLastAutoUpdate(record.LastAutoUpdate);
    if (!last)
        return {};
    return "Updated automatically to " + last->Version + " on " + last->Date;
}

bool MayUpdateAutomatically(const TAppData& record) {
    return record.AutoUpdate && !record.PublicKey.empty();
}

bool WillUpdateAutomatically(const TAppData& record) {
    // Adds to the opt-in and signature test the Install all pin and a product that is running now.
    return MayUpdateAutomatically(record) && !record.Pinned && !IsProductRunning(record);
}

bool AutoUpdateFailureAnnounced(UserRegistry& reg, std::string_view guid, std::string_view version) {
    return reg.valueExists(subKey(AutoUpdateFailedKey, guid), version);
}

void MarkAutoUpdateFailureAnnounced(UserRegistry& reg, std::string_view guid, std::string_view version,
                                    double when) {
    reg.writeLaterDate(subKey(AutoUpdateFailedKey, guid), version, when);
}

std::string AutoUpdateBody(const std::vector<AutoUpdateLine>& lines, std::size_t most) {
    // The lines of today's announcements, with their limits: a record per line.
    std::vector<TAppData> records(lines.size());
    std::vector<const TAppData*> shown;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        records[i].Title = lines[i].Title;
        // Version "2.1" with Reason "download failed" becomes "2.1: download failed", so the line
        // reads "Title 2.1: download failed".
        records[i].NewVersion =
            lines[i].Reason.empty() ? lines[i].Version : lines[i].Version + ": " + lines[i].Reason;
        shown.push_back(&records[i]);
    }
    return AnnouncementBody(shown, most);
}

} // namespace orveld
