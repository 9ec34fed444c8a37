#pragma once

// The Details group under the product list: the text about the selected product
// or the pass that ended, and the download's progress bar. While a download or
// a waiting setup owns the panel, a change of selection leaves its text alone.
// GUI thread only.

#include <QString>
#include <QStringList>

#include <cstdint>

class QProgressBar;
class TProductRow;

namespace orveld {
class TLinkLabel;
}

// Who shows in the panel: only while none does a change of selection replace its text.
enum class TDetailsOwner { None, Download, Setup };

// How a pass ended, for the hint the panel then shows.
struct TPassEnd {
    int Rows = 0;
    int Errors = 0;
    bool Offline = false;
    bool NothingToCheck = false; // the catalog was empty
    bool Exiting = false;        // the start-up pass ends with "Dismiss and Exit"
};

// What the panel says of a product row: its release notes while it offers an
// update, why it failed, or nothing; then its last unattended update, if any.
QString ProductDetailsText(const TProductRow& row);

class TDetailsPanel {
public:
    TDetailsPanel(orveld::TLinkLabel* label, QProgressBar* bar) : m_label(label), m_bar(bar) {}

    TDetailsOwner Owner() const { return m_owner; }

    // The selected product's details; nothing while the panel is owned.
    void ShowProduct(const TProductRow* row);
    // After a pass: its hint, or else the selected product's details.
    void ShowPassEnd(const TPassEnd& end, const TProductRow* selected);
    // After Install all: the products it passed by, unless the panel is owned.
    void ShowKeptOut(const QStringList& titles);

    // A setup runs and is waited for: the panel says so until EndOwnership.
    void ShowWaitingForSetup(const QString& title);
    // The download about to start goes on from `kept` of `total` bytes fetched before.
    void ShowResuming(std::int64_t kept, std::int64_t total);
    // Download progress: `min` of `max` bytes; 0 of 0 starts (or ends) a download.
    void ShowDownload(const QString& title, const QString& version, std::int64_t min, std::int64_t max);
    // The download or the wait ended: the text goes, selection owns the panel again.
    void EndOwnership();

private:
    orveld::TLinkLabel* m_label;
    QProgressBar* m_bar;
    TDetailsOwner m_owner = TDetailsOwner::None;
    QString m_resumingAt; // percent, for the next download's text
};
