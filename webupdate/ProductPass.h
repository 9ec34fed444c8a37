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

#include <memory>
#include <string>
#include <vector>

namespace orveld {

class IndexPrefetch;
class UserRegistry;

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

    // Installs one product very silently (see InstallProduct).
    UpdateResult Install(const TAppData& record);

    // Stops the run's transfer and every fetch ahead at once.
    void Cancel();

    bool IsSelf(const TAppData& record) const;
    static bool IsConsole(const TAppData& record);
    // Stable: every product in its order, the console's own entry last.
    static void ConsoleLast(std::vector<TAppData*>& products);

private:
    ProductRunner& m_runner;
    std::string m_selfGUID;
    std::unique_ptr<IndexPrefetch> m_prefetch;
    bool m_ahead = false;
};

} // namespace orveld
