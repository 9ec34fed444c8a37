#pragma once

// Checking and installing the products of the Global Catalog with one update
// component, the way the console does it and quorvtool does it from a terminal:
// the component is re-targeted at each product in turn (BindProduct), checks it
// in check-only mode, installs it very silently, and the caller then waits for
// the product's catalog entry to report the new installed version.
//
// GUI thread only (the component runs nested event loops). The waits sleep in
// nested event loops too, so the caller's window keeps working.

#include "GlobalCatalog.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orveld {

class TMyWebUpdate;
class UserRegistry;

// The console's own identity in the catalog: its setup comes last, and it ends
// the console.
inline constexpr std::string_view QuorvmanGUID = "{6F1D2C3A-8B4E-4F5A-9C7D-0E1F2A3B4C5D}";

// Targets the component at a product: its index, temporary name, setup
// parameters, installed version, last check, identity and executable (the
// program whose folder decides between the setup and the portable entry, and
// which a portable update replaces; never the running program unless the
// product's GUID is `selfGUID`, the caller's own). With none, every one of those
// is emptied (the identity becomes a random GUID; with the catalog read-only that
// touches no entry), so nothing of one product reaches the next.
void BindProduct(TMyWebUpdate& component, const TAppData* record, std::string_view selfGUID = {});

enum class TCheckOutcome { UpToDate, UpdateAvailable, Failed };

// Checks the bound product in check-only mode and takes the results into the
// record: LastCheck, ReleaseNotes, SetupFile, SetupSize and, when the index
// offers a newer version, NewVersion (emptied otherwise). A failed run, a
// version that cannot be compared (fewer than four numeric parts, an index
// without a usable entry) and a newer version without a file to download are
// Failed; `why`, when given, then says why in the last case.
TCheckOutcome CheckProduct(TMyWebUpdate& component, TAppData& record, std::string* why = nullptr);

// After an install run of the bound product that returned True: when it replaced
// the product's program in place (a portable update), nothing else will register
// the new version, so it is written into the product's catalog entry and the
// record here. True when that happened.
bool RecordPortableReplacement(UserRegistry& reg, TMyWebUpdate& component, TAppData& record);

// Sleeps `ms` milliseconds in a nested event loop.
void SleepProcessingEvents(int ms);

// Waits for the product's catalog entry to show a "Version" other than the
// record's, reading it every 50 ms while events keep flowing. Ends early, with
// no new version, when the entry key cannot be opened, the value disappears,
// `stop` returns true, or `timeoutMs` (when not negative) has passed. When a new
// version was seen the record takes it and its NewVersion is emptied.
bool WaitForNewVersion(UserRegistry& reg, TAppData& record, const std::function<bool()>& stop,
                       int timeoutMs = -1);

} // namespace orveld
