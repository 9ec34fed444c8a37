/*
 * Exposes a TLinkLabel to assistive technology: a factory installed once with QAccessible gives
 * each TLinkLabel a widget-level interface, and that interface hands out one child per link.
 * Children are made on first request, registered with QAccessible and cached by link index in the
 * parent, which deletes them when it is destroyed. Each child holds only a guarded pointer to the
 * label and its index. It reads name, address, rectangle and focus from the label on every call.
 * It reports itself invalid once the label is gone or its index is past the current link count.
 */
#include "LinkLabelAccessible.h"

#include "LinkLabel.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <map>

namespace orveld {

namespace {

// One link of a label, known by its number; it goes invalid when the label
// goes or its caption has fewer links.
class LinkAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    LinkAccessible(TLinkLabel* label, int link) : m_label(label), m_link(link) {}

    // The guarded pointer turns null when the label is destroyed, and the index is checked against
    // the live link count, so a caption with fewer links invalidates the higher children.
    bool isValid() const override { return m_label && m_link < m_label->LinkCount(); }
    // No QObject stands behind a single link; QAccessible knows it only by the id it was
    // registered under.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_label ? m_label->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        // Looked up through QAccessible so it is the same label interface the factory made, which
        // is what indexOfChild compares against.
        return m_label ? QAccessible::queryAccessibleInterface(m_label.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name:
            return m_label->LinkName(m_link);
        case QAccessible::Value:
            return m_label->LinkURI(m_link);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        // LinkRect is in the label's own coordinates, while accessibility rectangles are on
        // screen: a link at (10,4) in a label placed at (200,100) reports (210,104) with the same
        // size.
        const QRect r = m_label->LinkRect(m_link);
        return QRect(m_label->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Link; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.linked = true;
        // Links take focus through the label, so they are focusable exactly when the label's focus
        // policy allows focus.
        s.focusable = m_label->focusPolicy() != Qt::NoFocus;
        // FocusedLink returns an index that is compared to this link's own index.
        s.focused = m_label->FocusedLink() == m_link;
        s.invisible = !m_label->isVisible();
        s.disabled = !m_label->isEnabled();
        return s;
    }
    // The action interface is the only extra interface offered.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    // Press is always listed, even for an invalid link; set-focus is listed only when the label
    // can take focus.
    QStringList actionNames() const override {
        QStringList names{pressAction()};
        if (isValid() && m_label->focusPolicy() != Qt::NoFocus)
            names << setFocusAction();
        return names;
    }
    // Unknown action names and invalid links do nothing.
    void doAction(const QString& name) override {
        if (!isValid())
            return;
        if (name == pressAction())
            m_label->ActivateLink(m_link);
        else if (name == setFocusAction())
            m_label->FocusLink(m_link);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    int link() const { return m_link; }

private:
    QPointer<TLinkLabel> m_label;
    int m_link;
};

// The label's own interface, with the static-text role; its children are the links.
class LinkLabelAccessible : public QAccessibleWidget {
public:
    explicit LinkLabelAccessible(TLinkLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}
    // Children were registered in child(); deleting them here keeps no id alive past the label's
    // interface.
    ~LinkLabelAccessible() override {
        for (const auto& [link, id] : m_children)
            QAccessible::deleteAccessibleInterface(id);
    }

    TLinkLabel* label() const { return static_cast<TLinkLabel*>(widget()); }

    // An accessible name set on the widget wins; only without one does the caption's plain text
    // serve as name.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return label()->PlainText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // Overrides the base's focusable flag so it follows the focus policy, matching what the
        // link children report.
        s.focusable = label()->focusPolicy() != Qt::NoFocus;
        return s;
    }
    // Follows the caption live, so the count changes as links are added or removed.
    int childCount() const override { return label()->LinkCount(); }
    // Creates and registers the link interface on first request; later calls reuse the cached id,
    // so one index always yields the same object. Entries past a shrunken link count stay in the
    // cache and simply report invalid.
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        auto it = m_children.find(index);
        if (it == m_children.end())
            it = m_children
                     .emplace(index,
                              QAccessible::registerAccessibleInterface(new LinkAccessible(label(), index)))
                     .first;
        return QAccessible::accessibleInterface(it->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Only a still-valid link whose parent is this interface gets its index; anything else
        // gets -1.
        const auto* link = dynamic_cast<const LinkAccessible*>(child);
        return link && link->parent() == this && link->isValid() ? link->link() : -1;
    }
    // The point arrives in screen coordinates and is mapped into the label; links are tried in
    // index order, so where rectangles overlap the lowest index wins.
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = label()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < childCount(); ++i)
            if (label()->LinkRect(i).contains(local))
                return child(i);
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const int link = label()->FocusedLink();
        // A negative index means no link has focus.
        return link >= 0 ? child(link) : nullptr;
    }

private:
    // Mutable because the const child() fills it; maps link index to registered id.
    mutable std::map<int, QAccessible::Id> m_children;
};

// The class name is ignored; only a TLinkLabel gets an interface, anything else gets null.
QAccessibleInterface* linkLabelFactory(const QString&, QObject* object) {
    if (auto* label = qobject_cast<TLinkLabel*>(object))
        return new LinkLabelAccessible(label);
    return nullptr;
}

} // namespace

void InstallLinkLabelAccessible() {
    // A function-local static is initialised once, so the factory is installed on the first call
    // only.
    static const bool installed = [] {
        QAccessible::installFactory(linkLabelFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace orveld
