#pragma once

// The product list's context menu (PopupMenu1): one item for each action it
// stands for, kept in step with that action (text with its shortcut, image,
// enabled), the "Advanced &Mode" item that switches on and off, and the
// separators, in menu order. Items are named as the window's design names them
// (CheckAgain1, ..., Exit1), so they can be found by name. GUI thread only.

#include <QMenu>

class QAction;

// Keeps a menu item (or any other action standing for it) in step with `action`;
// triggering the item triggers the action.
void MirrorAction(QAction* item, QAction* action);

class TProductMenu : public QMenu {
    Q_OBJECT

public:
    // The actions the items stand for.
    struct Actions {
        QAction* Check;      // SetupCheckAction
        QAction* Install;    // SetupInstallAction
        QAction* Skip;       // SkipVersionAction
        QAction* KeepOut;    // KeepOutAction
        QAction* AutoUpdate; // AutoUpdateAction
        QAction* Refresh;    // RefreshUpdatesAction
        QAction* InstallAll; // InstallUpdatesAction
        QAction* CreateXml;  // CreateXmlAction
        QAction* Help;       // ViewHelpAction
        QAction* About;      // AboutAction
        QAction* Exit;       // ExitAction
        QAction* Channel;    // BetaChannelAction
    };
    TProductMenu(const Actions& actions, QWidget* parent);

    // "Advanced &Mode": checked is Advanced Mode. Triggering it toggles.
    QAction* ViewAdvanced1() const { return m_viewAdvanced1; }
    // The items only Advanced Mode shows.
    void ShowAdvancedItems(bool advanced);

private:
    QAction* addItem(QAction* action, const char* name);

    QAction* m_viewAdvanced1 = nullptr;
    QList<QAction*> m_advancedItems;
};
