/*
 * Builds the context menu from separate items that copy their source action's text, icon, enabled
 * state and check state. Each item copies once when it is added and again on every changed signal,
 * and triggering it triggers the source action. The constructor adds the items in menu order and
 * collects the ones only Advanced Mode shows. It also creates the checkable Advanced Mode item in
 * a group that allows no checked item.
 */
#include "ProductMenu.h"

#include <QAction>
#include <QActionGroup>

void MirrorAction(QAction* item, QAction* action) {
    const auto sync = [item, action] {
        QString text = action->text();
        // Text after a tab is drawn in the menu's shortcut column. The item itself has no
        // shortcut, so the key stays the action's alone.
        if (!action->shortcut().isEmpty())
            text += u'\t' + action->shortcut().toString(QKeySequence::NativeText);
        item->setText(text);
        item->setIcon(action->icon());
        item->setEnabled(action->isEnabled());
        item->setCheckable(action->isCheckable());
        item->setChecked(action->isChecked());
        // Only a tooltip of its own (why an item is disabled) is shown; one made
        // from the text would repeat the item.
        const QAction plain(action->text());
        item->setToolTip(action->toolTip() != plain.toolTip() ? action->toolTip() : QString());
    };
    sync();
    // With the item as context, the connection ends when the item is destroyed.
    QObject::connect(action, &QAction::changed, item, sync);
    QObject::connect(item, &QAction::triggered, action, [action] { action->trigger(); });
}

TProductMenu::TProductMenu(const Actions& actions, QWidget* parent) : QMenu(parent) {
    setObjectName(QStringLiteral("PopupMenu1"));
    setToolTipsVisible(true);
    addItem(actions.Check, "CheckAgain1");
    addItem(actions.Install, "InstallAgain1");
    addItem(actions.Skip, "SkipVersion1");
    addItem(actions.KeepOut, "KeepOut1");
    addItem(actions.AutoUpdate, "AutoUpdate1");
    // Channel, Refresh, Install all, Index and Exit are the items ShowAdvancedItems hides outside
    // Advanced Mode.
    m_advancedItems << addItem(actions.Channel, "BetaChannel1");
    m_advancedItems << addItem(actions.Refresh, "RefreshAll1");
    m_advancedItems << addItem(actions.InstallAll, "InstallallUpdates1");
    addSeparator()->setObjectName(QStringLiteral("N1"));
    m_viewAdvanced1 = new QAction(QStringLiteral("Advanced &Mode"), this);
    m_viewAdvanced1->setObjectName(QStringLiteral("ViewAdvanced1"));
    m_viewAdvanced1->setCheckable(true);
    // A group that allows "none" draws the item as a radio item that can be switched off.
    auto* group = new QActionGroup(this);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    group->addAction(m_viewAdvanced1);
    addAction(m_viewAdvanced1);
    addSeparator()->setObjectName(QStringLiteral("N3"));
    m_advancedItems << addItem(actions.CreateXml, "Index1");
    addItem(actions.Help, "Help1");
    addItem(actions.About, "About1");
    m_advancedItems << addItem(actions.Exit, "Exit1");
}

QAction* TProductMenu::addItem(QAction* action, const char* name) {
    auto* item = new QAction(this);
    item->setObjectName(QString::fromLatin1(name));
    MirrorAction(item, action);
    addAction(item);
    return item;
}

void TProductMenu::ShowAdvancedItems(bool advanced) {
    for (QAction* item : m_advancedItems)
        item->setVisible(advanced);
}
