#pragma once

// The controls of Quorvman's main window, built, named and laid out in one
// place, as a form designer would: the picture and text on top, the product
// list, the Details group with its progress bar, the working indicator, the
// copyright and the two buttons; the actions with their images and shortcuts,
// the buttons kept in step with their actions, and the list's context menu.
// Every control carries its design name as object name (ListView1,
// InstallButton, InstallUpdatesAction, PopupMenu1, ...).
//
// The window derives from it privately and wires the controls to its handlers;
// nothing here reacts to anything. GUI thread only.

#include "ConsoleImages.h"

class QAction;
class QLabel;
class QMainWindow;
class QProgressBar;
class QPushButton;
class TProductList;
class TProductMenu;

namespace orveld {
class TLinkLabel;
}

struct TMainFormControls {
    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    TProductList* ListView1 = nullptr;
    orveld::TLinkLabel* lblDetails = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* imgWorking = nullptr;
    QLabel* lblWorking = nullptr;
    QLabel* lblCopyright = nullptr;
    QPushButton* RefreshButton = nullptr;
    QPushButton* InstallButton = nullptr;
    TProductMenu* PopupMenu1 = nullptr;

    QAction* InstallUpdatesAction = nullptr;
    QAction* SetupInstallAction = nullptr;
    QAction* SetupCheckAction = nullptr;
    QAction* RefreshUpdatesAction = nullptr;
    QAction* ViewHelpAction = nullptr;
    QAction* AboutAction = nullptr;
    QAction* ExitAction = nullptr;
    QAction* CreateXmlAction = nullptr;
    // The user's choices on the selected product: skip its offered version (or
    // offer it again), keep it out of Install all (checked: kept out).
    QAction* SkipVersionAction = nullptr;
    QAction* KeepOutAction = nullptr;
    // Checked: the timer's unattended run installs the product's updates; only
    // for a signed product (disabled, with the reason as its tooltip, otherwise).
    QAction* AutoUpdateAction = nullptr;
    // Advanced Mode: the selected product follows the beta channel (checked).
    QAction* BetaChannelAction = nullptr;

    // Builds every control into `window` (its frame, size and font too).
    void setupControls(QMainWindow* window);
};
