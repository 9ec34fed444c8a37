#pragma once

// The user's choices on a product of the list, kept in its catalog entry: skip
// the version it offers (or offer a skipped one again), keep it out of Install
// all. The catalog is written first; the row and its record change only when
// that went through. The changes throw what the store throws.
// GUI thread only.

class QAction;
class TProductRow;

namespace orveld {
class UserRegistry;
}

// Skips the row's offered version, or offers a skipped one again. Returns how
// the count of offered updates changed: -1, +1 or 0.
int ToggleSkipVersion(orveld::UserRegistry& store, TProductRow& row);
// Keeps the row's product out of Install all, or takes it in again.
void ToggleKeptOut(orveld::UserRegistry& store, TProductRow& row);

// Moves the row's product to the beta channel, or back to the stable releases.
// The next check reads the channel's index too.
void ToggleBetaChannel(orveld::UserRegistry& store, TProductRow& row);
// Checked while the selected row's product follows a channel.
void ShowChannelChoice(const TProductRow* row, bool working, QAction* beta);

// The choices' menu texts, states and checks for the selected row (or none).
void ShowChoices(const TProductRow* row, bool working, QAction* skip, QAction* keepOut);

// Lets the timer's unattended run install the row's product, or not (a signed product only).
void ToggleAutoUpdate(orveld::UserRegistry& store, TProductRow& row);
// The choice's check and state for the selected row: an unsigned product's is
// disabled, with the reason as its tooltip.
void ShowAutoUpdateChoice(const TProductRow* row, bool working, QAction* autoUpdate);
