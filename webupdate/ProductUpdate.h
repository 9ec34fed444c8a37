#pragma once

// Checking and installing the products of the Global Catalog with one runner,
// the way the console does it (with its update component) and quorvtool does it
// from a terminal (with no window at all): each product's run is an UpdateRequest
// built from its catalog record, checked in check-only mode, installed very
// silently, and the caller then waits for the product's catalog entry to report
// the new installed version.
//
// GUI thread only (runs are nested event loops). The waits sleep in nested event
// loops too, so the caller's window keeps working.

#include "GlobalCatalog.h"
#include "UpdateRun.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orveld {

class HttpClient;
class UserRegistry;

// What runs the products' updates: the update component (its window, events and
// settings), or QuietRunner for a program without windows.
class ProductRunner {
public:
    virtual ~ProductRunner() = default;
    // What every product's run shares: modes, proxy, sounds, home page, title, restart. No product.
    virtual UpdateRequest RunSettings() const = 0;
    // One run; see UpdateRun::Execute.
    virtual UpdateResult Execute(const UpdateRequest& request, const IndexSource& index = {}) = 0;
    // Ends the run's transfer; see UpdateRun::Cancel.
    virtual void Cancel() = 0;
    // The client the runs transfer with.
    virtual HttpClient& Http() = 0;
};

// A runner without any window, for a terminal: nothing is shown or asked (the
// quiet modes that checks and installs use ask nothing), errors come back in the
// result, and a downloaded document goes to the desktop's opener (xdg-open).
class QuietRunner : public ProductRunner {
public:
    QuietRunner();
    ~QuietRunner() override;

    // RunSettings() gives these: the run's defaults until changed.
    UpdateRequest Settings;
    // The run's transfer progress (see UpdateRunEvents::Work).
    std::function<void(bool SetupDownload, std::int64_t Min, std::int64_t Max)> OnWork;
    // A download resumes with `Kept` of its `Total` bytes from an earlier run.
    std::function<void(std::int64_t Kept, std::int64_t Total)> OnResuming;

    UpdateRequest RunSettings() const override { return Settings; }
    UpdateResult Execute(const UpdateRequest& request, const IndexSource& index = {}) override;
    void Cancel() override;
    HttpClient& Http() override { return *m_http; }

private:
    std::unique_ptr<HttpClient> m_http;
    std::unique_ptr<UpdatePrompt> m_prompt;
    UpdateRun* m_run = nullptr;
};

// The run of a product: the runner's settings (proxy, sounds, home page) with the
// product's index, temporary name, setup parameters, installed version, key and
// executable (the program whose folder decides between the setup and the
// portable entry, and which a portable update replaces; never the running program
// unless the product's GUID is `selfGUID`, the caller's own).
UpdateRequest RequestForProduct(const ProductRunner& runner, const TAppData& record, TMyCheckMode mode,
                                std::string_view selfGUID = {});

// Skipped: the index offers exactly the version the user chose to pass over
// ("SkipVersion"); a later version is an update again.
enum class TCheckOutcome { UpToDate, UpdateAvailable, Skipped, Failed };

// Checks the product in check-only mode and takes the results into the record:
// LastCheck, ReleaseNotes, SetupFile, SetupSize and, when the index offers a
// newer version that is not the skipped one, NewVersion (emptied otherwise;
// Skipped tells the skipped one). A failed run, a version that
// cannot be compared (fewer than four numeric parts, an index without a usable
// entry) and a newer version without a file to download are Failed; `error`
// (when given) then says why. `selfGUID` as for
// RequestForProduct.
TCheckOutcome CheckProduct(ProductRunner& runner, TAppData& record, std::string* error = nullptr,
                           std::string_view selfGUID = {}, const IndexSource& index = {});

// Installs the product very silently: its setup is downloaded and started (not
// waited for). Only the entry its check found (NewVersion, SetupFile) is
// installed; anything else ends the run as OfferChanged. `self`: the product is
// the running program, which the setup may end (AutoRestart).
UpdateResult InstallProduct(ProductRunner& runner, const TAppData& record, bool self);

// After an install run of the product: when it replaced the product's program in
// place (a portable update), nothing else will register the new version, so it
// is written into the product's catalog entry and the record here. True when
// that happened.
bool RecordPortableReplacement(UserRegistry& reg, const UpdateResult& result, TAppData& record);

// Waits for the product's catalog entry to show a "Version" other than the
// record's, reading it every 50 ms while events keep flowing. Ends early, with
// no new version, when the entry key cannot be opened, the value disappears,
// `stop` returns true, or `timeoutMs` (when not negative) has passed; the entry
// is read at least once, also with a `timeoutMs` of 0. When a new
// version was seen the record takes it and its NewVersion is emptied.
bool WaitForNewVersion(UserRegistry& reg, TAppData& record, const std::function<bool()>& stop,
                       int timeoutMs = -1);

} // namespace orveld
