#pragma once

// ProductPass: checking and installing the Global Catalog's products in order
// with one runner, for the console's window and for quorvtool. Each
// product's run is an UpdateRequest built from its catalog record; a check takes
// the findings into the record and writes it back to the catalog; installs go
// in the order ConsoleLast gives, the console's own setup last because it ends
// a running console. Cancel stops every transfer at once.
//
// Fetching ahead. When a check pass begins, the index files of its products are
// fetched ahead of the product being checked (IndexPrefetch: at most six at once,
// kept-alive connections), and each check takes its index from there. What the
// caller sees stays as before: checks end one after another, in order, and a
// product whose index could not be fetched ahead is fetched by its own check,
// so its failure reads as it always did and disturbs no other product.
//
// GUI thread only: runs and waits are nested event loops, so the caller's window
// keeps working while a call is on the stack.

#include "GlobalCatalog.h"
#include "ProductUpdate.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orveld {

class IndexPrefetch;
class UserRegistry;

// What came of installing one product. The console and quorvtool only turn it
// into a row, a text and an exit code.
struct InstallOutcome {
    enum Kind {
        Installed,              // the setup registered the offered version (or a later one)
        Replaced,               // a portable update replaced the program in place
        SetupStarted,           // the console's own setup runs; nobody is left to wait for it
        UpToDate,               // another run installed it meanwhile: checked again, nothing to do
        Busy,                   // another run or its setup holds the product's lock
        Cancelled,              // the download or the setup's start was aborted
        Failed,                 // Error says why
        RegisteredLower,        // the setup registered Version, lower than Offered
        RegisteredUncomparable, // the setup registered Version, which cannot be compared
        NotRegistered,          // the wait ended without a new version in the catalog
        OfferChanged,           // the site offers Version now ("" when nothing): check again
    };
    Kind Result = Failed;
    std::string Offered; // the version the install was for
    std::string Version; // see the kinds
    std::string Error;

    // The product is as it should be: nothing failed, nothing left to do.
    bool Succeeded() const {
        return Result == Installed || Result == Replaced || Result == SetupStarted || Result == UpToDate;
    }
};

// What happened, as one line ("App: installed 2.0.0.0", "App: the update site
// now offers 3.0.0.0; check again", "App is already being updated").
std::string InstallOutcomeText(const InstallOutcome& outcome, std::string_view title);

// How an install waits for the setup to register the new version.
struct InstallWait {
    // The catalog: read again before the install and polled after it. Without
    // one there is no re-check and no wait (NotRegistered).
    UserRegistry* Store = nullptr;
    int TimeoutMs = -1; // negative: no limit
    // Asked while waiting: true ends the wait (NotRegistered).
    std::function<bool()> Stop;
    // The setup runs and the wait begins.
    std::function<void()> Waiting;
};

class ProductPass {
public:
    // `selfGUID`: the product that is the running program ("" for none).
    explicit ProductPass(ProductRunner& runner, std::string selfGUID = {});
    ~ProductPass();
    ProductPass(const ProductPass&) = delete;
    ProductPass& operator=(const ProductPass&) = delete;

    // A check pass over these products begins: their indexes are fetched ahead.
    void BeginChecks(const std::vector<const TAppData*>& products);
    // Checks one product (see CheckProduct) with what was fetched ahead for it.
    // Unless the check failed, the record is written back to the catalog in
    // `reg` (when given); a store error escapes.
    TCheckOutcome Check(TAppData& record, UserRegistry* reg, std::string* error = nullptr);
    // The pass is over: fetches still under way stop.
    void EndChecks();

    // Installs one product very silently, exactly as its last check found it
    // (NewVersion, SetupFile), and waits for its setup to register. The product's
    // lock is taken first (Busy when held) and lives as long as the setup does:
    // the setup inherits it. Under the lock the catalog entry is read again; a
    // Version other than the one the check saw means another run installed
    // meanwhile, and the product is checked again instead. The record takes what
    // was learnt (Version, NewVersion). Never throws.
    InstallOutcome Install(TAppData& record, const InstallWait& wait);

    // Stops the run's transfer and every fetch ahead at once.
    void Cancel();

    bool IsSelf(const TAppData& record) const;
    static bool IsConsole(const TAppData& record);
    // Stable: every product in its order, the console's own entry last.
    static void ConsoleLast(std::vector<TAppData*>& products);

private:
    InstallOutcome install(TAppData& record, const InstallWait& wait);

    ProductRunner& m_runner;
    std::string m_selfGUID;
    std::unique_ptr<IndexPrefetch> m_prefetch;
    bool m_ahead = false;
};

} // namespace orveld
