/*
 * Turns product rows and the ends of passes into the Details panel's rich text, and drives the
 * panel's progress bar. TDetailsPanel keeps one piece of state, its owner. ShowWaitingForSetup and
 * the first real progress of a download claim the panel, and while it is claimed ShowProduct and
 * ShowKeptOut change nothing. EndOwnership, or a 0-of-0 ShowDownload, hands the panel back and
 * clears its text. ShowResuming leaves a percent that only the next download caption uses, while a
 * pass-end hint is written whether or not the panel is owned.
 */
#include "DetailsPanel.h"

#include "AnsiText.h"
#include "AutoUpdate.h"
#include "LinkLabel.h"
#include "PatchChoice.h"
#include "ProductList.h"
#include "SafeDownload.h"

#include <QProgressBar>

namespace {

QString noInternetHint() {
    return QStringLiteral("It appears that there is no active Internet connection available right now.");
}

QString offlineHint() {
    return QStringLiteral("To check for online updates while in Offline mode, click the button bellow.");
}

QString emptyCatalogHint() {
    return QStringLiteral("No application has registered for updates yet. Applications that embed the "
                          "update component register themselves when they first run, and then appear "
                          "here. Press F1 to read more.");
}

// The checks run in order and the first match wins. More than one error with every row failed
// means no connection, e.g. 3 errors of 3 rows; a single row that failed is not taken for that and
// falls through. An empty result lets ShowPassEnd show the selected product instead.
QString passEndHint(const TPassEnd& end) {
    if (end.Errors > 1 && end.Errors == end.Rows)
        return noInternetHint();
    if (end.Offline)
        return offlineHint();
    if (end.NothingToCheck)
        return emptyCatalogHint();
    if (end.Exiting && end.Errors > 0) {
        // The start-up pass lists only updates: say where the failures went.
        return (end.Errors == 1 ? QStringLiteral("1 check failed.")
                                : QStringLiteral("%1 checks failed.").arg(end.Errors)) +
               QStringLiteral(" Start Quorvman with /showall to list every product and why.");
    }
    return {};
}

} // namespace

namespace {

QString productState(const TProductRow& row) {
    const orveld::TAppData* record = row.Data();
    // Release notes appear only while the row shows the update image. The patch line and then the
    // staged line are put in front of them, so a staged patch reads staged, then patch, then
    // notes.
    if (record && row.ImageIndex() == ciUpdate) {
        QString notes = orveld::fromAnsi(record->ReleaseNotes);
        // The update travels as a patch of what is installed: say how much less it fetches.
        if (record->PatchSize > 0)
            notes = QStringLiteral("update %1 (%2)<br>")
                        .arg(orveld::fromAnsi(record->NewVersion),
                             QString::fromStdString(orveld::PatchOfferText(record->PatchSize, record->SetupSize))) +
                    notes;
        if (!record->Rollout.Staged)
            return notes;
        // The percent goes in as a number, e.g. 25 gives "(25 %)".
        return QStringLiteral("<b>Staged:</b> not yet offered to everyone (%1 %).<br>")
                   .arg(record->Rollout.Percent) +
               notes;
    }
    // An up-to-date row whose newer release is held back names that release's version instead.
    if (record && row.ImageIndex() == ciUpToDate && record->Rollout.HeldBack)
        return QStringLiteral("Version %1 is %2.")
            .arg(orveld::fromAnsi(record->Rollout.Version),
                 QString::fromStdString(orveld::HeldBackText(record->Rollout.Percent)));
    // The failure text is escaped because the caption is shown as rich text, with markup such as
    // <b>.
    if (row.ImageIndex() == ciFailed && !row.Failure().isEmpty())
        return QStringLiteral("<b>Error:</b> ") + row.Failure().toHtmlEscaped();
    return {};
}

} // namespace

// The automatic-update line is escaped and joined after the state with a paragraph break. Either
// part alone is returned as it is, and both empty give an empty string.
QString ProductDetailsText(const TProductRow& row) {
    const QString state = productState(row);
    const QString automatic =
        row.Data() ? orveld::fromAnsi(orveld::AutoUpdatedText(*row.Data())).toHtmlEscaped() : QString();
    if (automatic.isEmpty())
        return state;
    return state.isEmpty() ? automatic : state + QStringLiteral("<p>") + automatic;
}

// A null row clears the text, but only while nobody owns the panel.
void TDetailsPanel::ShowProduct(const TProductRow* row) {
    if (m_owner == TDetailsOwner::None)
        m_label->SetCaption(row ? ProductDetailsText(*row) : QString());
}

void TDetailsPanel::ShowPassEnd(const TPassEnd& end, const TProductRow* selected) {
    if (const QString hint = passEndHint(end); !hint.isEmpty()) {
        m_label->SetCaption(hint);
        return;
    }
    // A connection or mode that came back takes its hint along.
    const QString shown = m_label->Caption();
    if (shown.compare(noInternetHint(), Qt::CaseInsensitive) == 0 ||
        shown.compare(offlineHint(), Qt::CaseInsensitive) == 0)
        m_label->SetCaption(QString());
    // With no selection the caption is left as it now stands, so a text other than the two hints,
    // such as the kept-out list, survives.
    if (selected)
        ShowProduct(selected);
}

// An empty list changes nothing, so the text that was there stays.
void TDetailsPanel::ShowKeptOut(const QStringList& titles) {
    if (titles.isEmpty() || m_owner != TDetailsOwner::None)
        return;
    m_label->SetCaption(QStringLiteral("Kept out of Install all: %1. Choose <b>Install...</b> to install "
                                       "one of them.")
                            .arg(titles.join(QStringLiteral(", ")).toHtmlEscaped()));
}

void TDetailsPanel::ShowWaitingForSetup(const QString& title) {
    m_owner = TDetailsOwner::Setup;
    m_label->SetCaption(
        QStringLiteral("Executing %1's update Setup...<br><br>").arg(title) +
        QStringLiteral("Please, wait until Setup finishes all its operations successfuly or click ") +
        QStringLiteral("Abort button to abort the installation process."));
}

void TDetailsPanel::ShowResuming(std::int64_t kept, std::int64_t total) {
    // Integer percent of the bytes already held, e.g. 300 of 1200 gives "25". A total of 0 leaves
    // any earlier value in place.
    if (total > 0)
        m_resumingAt = QString::number(kept * 100 / total);
}

void TDetailsPanel::ShowDownload(const QString& title, const QString& version, std::int64_t min,
                                 std::int64_t max) {
    // 0 of 0 clears the owner, the text and any pending resume percent, and hides the bar, so the
    // next download can claim the panel.
    if (min == 0 && max == 0) {
        EndOwnership();
        m_bar->hide();
    }
    const orveld::BarRange range = orveld::ScaleForBar(min, max);
    m_bar->setMaximum(range.Maximum);
    m_bar->setValue(range.Value);
    // A download of unannounced length (total 0) shows neither bar nor text.
    if (max > 0 && max != min && m_owner == TDetailsOwner::None && m_bar->isHidden()) {
        // Claiming needs the bar to be hidden, so only the first qualifying progress call of a
        // download writes the caption; later calls move the bar only. A call where min equals max
        // never claims the panel.
        m_owner = TDetailsOwner::Download;
        m_label->SetCaption(m_resumingAt.isEmpty()
                                ? QStringLiteral("Downloading %1's update %2...").arg(title, version)
                                : QStringLiteral("Downloading %1's update %2, resuming at %3 %...")
                                      .arg(title, version, m_resumingAt));
        // The resume percent is used once, by this caption only.
        m_resumingAt.clear();
        m_bar->show();
    }
}

void TDetailsPanel::EndOwnership() {
    m_owner = TDetailsOwner::None;
    m_resumingAt.clear();
    m_label->SetCaption(QString());
}
