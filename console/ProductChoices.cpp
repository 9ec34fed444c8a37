/*
 * Stores a user's choices on one product (skip a version, keep it out of Install all, automatic
 * update, beta channel) in the UserRegistry and mirrors them on its record and list row. It also
 * sets the text, enabled and checked state of the matching actions. Each toggle writes the store
 * first and changes the record only when that write succeeds. The Show functions take the selected
 * row, or null, and disable their actions while work runs or no record is selected.
 */
#include "ProductChoices.h"

#include "AutoUpdate.h"
#include "Channel.h"
#include "GlobalCatalog.h"
#include "ProductList.h"

#include <QAction>

// Returns the change to the count of offered updates. Skipping the offered 2.1 stores "2.1",
// clears NewVersion and returns -1; offering it again returns +1. It returns 0 without a record,
// when the store refuses, or when it only clears an older skip.
int ToggleSkipVersion(orveld::UserRegistry& store, TProductRow& row) {
    orveld::TAppData* record = row.Data();
    if (!record)
        return 0;
    const bool skip = row.ImageIndex() == ciUpdate;
    const std::string version = skip ? record->NewVersion : std::string();
    if (!orveld::SetSkipVersion(store, record->GUID, version))
        return 0; // the product left the catalog meanwhile
    if (skip) {
        record->SkipVersion = version;
        record->Skipped = true;
        record->NewVersion.clear();
        row.ShowCheckOutcome(orveld::TCheckOutcome::Skipped);
        return -1;
    }
    if (record->Skipped) {
        // The version the last check found is an update again.
        record->NewVersion = record->SkipVersion;
        record->Skipped = false;
        record->SkipVersion.clear();
        row.ShowCheckOutcome(orveld::TCheckOutcome::UpdateAvailable);
        return 1;
    }
    // The skip was stored before this check: only the record forgets it, and the row and count
    // stay.
    record->SkipVersion.clear();
    return 0;
}

void ToggleKeptOut(orveld::UserRegistry& store, TProductRow& row) {
    orveld::TAppData* record = row.Data();
    // Install all passes by a pinned record; installing it alone still installs it.
    if (record && orveld::SetPinned(store, record->GUID, !record->Pinned)) {
        record->Pinned = !record->Pinned;
        row.ShowPinned();
    }
}

void ToggleAutoUpdate(orveld::UserRegistry& store, TProductRow& row) {
    orveld::TAppData* record = row.Data();
    // A product without a public key can have automatic update turned off, never on.
    if (!record || (record->PublicKey.empty() && !record->AutoUpdate))
        return;
    if (orveld::SetAutoUpdate(store, record->GUID, !record->AutoUpdate))
        record->AutoUpdate = !record->AutoUpdate;
}

void ShowAutoUpdateChoice(const TProductRow* row, bool working, QAction* autoUpdate) {
    const orveld::TAppData* record = row ? row->Data() : nullptr;
    // An unsigned product shows automatic update unchecked even when it is stored as on.
    const bool unsigned_ = record && record->PublicKey.empty();
    autoUpdate->setEnabled(!working && record && !unsigned_);
    autoUpdate->setChecked(record && record->AutoUpdate && !unsigned_);
    autoUpdate->setToolTip(unsigned_
                               ? QString::fromLatin1(orveld::NotSignedText.data(),
                                                     static_cast<qsizetype>(orveld::NotSignedText.size()))
                               : QString());
}

void ToggleBetaChannel(orveld::UserRegistry& store, TProductRow& row) {
    orveld::TAppData* record = row.Data();
    // Switches between "beta" and an empty channel.
    const std::string channel = record && record->Channel.empty() ? std::string("beta") : std::string();
    if (record && orveld::SetChannel(store, record->GUID, channel))
        record->Channel = channel;
}

void ShowChannelChoice(const TProductRow* row, bool working, QAction* beta) {
    const orveld::TAppData* record = row ? row->Data() : nullptr;
    beta->setEnabled(!working && record);
    beta->setChecked(record && !record->Channel.empty());
}

void ShowChoices(const TProductRow* row, bool working, QAction* skip, QAction* keepOut) {
    // An offered version can be skipped; a skipped one (or one skipped before
    // this check) offered again.
    const orveld::TAppData* record = row ? row->Data() : nullptr;
    const bool offerAgain = record && row->ImageIndex() != ciUpdate && !record->SkipVersion.empty();
    skip->setText(offerAgain ? QStringLiteral("Offer This Version Again")
                             : QStringLiteral("S&kip This Version"));
    skip->setEnabled(!working && record && (offerAgain || row->ImageIndex() == ciUpdate));
    keepOut->setEnabled(!working && record);
    keepOut->setChecked(record && record->Pinned);
}
