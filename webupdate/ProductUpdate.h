#pragma once

// Checking and installing the products of the Global Catalog with one update
// component, the way the console does it and quorvtool does it from a terminal:
// each product's run is an UpdateRequest built from its catalog record, checked
// in check-only mode, installed very silently, and the caller then waits for the
// product's catalog entry to report the new installed version.
//
// GUI thread only (the component runs nested event loops). The waits sleep in
// nested event loops too, so the caller's window keeps working.

#include "GlobalCatalog.h"
#include "UpdateRun.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orveld {

class TMyWebUpdate;
class UserRegistry;

// The run of a product: the component's own settings (proxy, sounds, home page)
// with the product's index, temporary name, setup parameters, installed version,
// key and executable (the program whose folder decides between the setup and the
// portable entry, and which a portable update replaces; never the running program
// unless the product's GUID is `selfGUID`, the caller's own).
UpdateRequest RequestForProduct(const TMyWebUpdate& component, const TAppData& record, TMyCheckMode mode,
                                std::string_view selfGUID = {});

// Skipped: the index offers exactly the version the user chose to pass over
// ("SkipVersion"); a later version is an update again.
enum class TCheckOutcome { UpToDate, UpdateAvailable, Skipped, Failed };

// Checks the product in check-only mode and takes the results into the record:
// LastCheck, ReleaseNotes, SetupFile, SetupSize and, when the index offers a
// newer version that is not the skipped one, NewVersion (emptied otherwise;
// Skipped tells the skipped one). A failed run and a version that
// cannot be compared (fewer than four numeric parts, an index without a usable
// entry) are Failed; `error` (when given) then says why. `selfGUID` as for
// RequestForProduct.
TCheckOutcome CheckProduct(TMyWebUpdate& component, TAppData& record, std::string* error = nullptr,
                           std::string_view selfGUID = {}, const IndexSource& index = {});

// Installs the product very silently: its setup is downloaded and started (not
// waited for). `self`: the product is the running program, which the setup may
// end (AutoRestart).
UpdateResult InstallProduct(TMyWebUpdate& component, const TAppData& record, bool self);

// Waits for the product's catalog entry to show a "Version" other than the
// record's, reading it every 50 ms while events keep flowing. Ends early, with
// no new version, when the entry key cannot be opened, the value disappears,
// `stop` returns true, or `timeoutMs` (when not negative) has passed. When a new
// version was seen the record takes it and its NewVersion is emptied.
bool WaitForNewVersion(UserRegistry& reg, TAppData& record, const std::function<bool()>& stop,
                       int timeoutMs = -1);

} // namespace orveld
