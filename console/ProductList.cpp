/*
 * Implements the rows and the list that holds them. A row owns its product record and fills its
 * columns and state picture from it. The list builds rows from the store's catalog, deletes them
 * through Clear or KeepOnly, and restores the selection by GUID with signals blocked. Each deleted
 * row's destructor hands its record to rowDeleted, which passes it to OnDeletion and then writes
 * it back. During Clear, the m_collectWriteBacks flag gathers all records so they are written
 * together.
 */
#include "ProductList.h"

#include "AnsiText.h"
#include "DateTime.h"
#include "LocaleText.h"

#include <QDate>
#include <QHeaderView>
#include <QLocale>
#include <QLoggingCategory>
#include <QSignalBlocker>
#include <QTime>

#include <algorithm>

using orveld::fromAnsi;
using orveld::TAppData;

namespace {

// The catalog stays silent towards the user; what goes wrong with it is logged.
Q_LOGGING_CATEGORY(lcList, "orveld.console")

const int ColumnCount = 8;
// Column 0 holds only the state picture. Columns 4 to 7 start at width 0, so they stay hidden
// until SetAdvancedColumns(true) gives them AdvancedWidths.
const int NormalWidths[ColumnCount] = {25, 220, 80, 60, 0, 0, 0, 0};
const int AdvancedWidths[4] = {120, 60, 260, 240}; // columns 4 to 7

} // namespace

// --- TProductRow -----------------------------------------------------------------------

TProductRow::TProductRow(TProductList* list) : m_list(list) {
    setTextAlignment(TProductList::SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
}

// A row not given a list, or whose record was already taken with TakeData, is freed without
// OnDeletion and without write-back.
TProductRow::~TProductRow() {
    if (m_list && m_data)
        m_list->rowDeleted(this);
}

void TProductRow::SetData(std::unique_ptr<TAppData> data) {
    m_data = std::move(data);
}

void TProductRow::SetImageIndex(TConsoleImage index) {
    m_imageIndex = index;
    setIcon(0, m_list ? m_list->Image(index) : QIcon());
    // The picture alone says nothing to a screen reader.
    setData(0, Qt::AccessibleTextRole, TProductList::StateText(index));
    // Leaving the failed state drops the kept reason and its tooltips. Setting ciFailed again
    // keeps them, so ShowFailed can set the picture first and then overwrite the reason.
    if (index != ciFailed && !m_failure.isEmpty()) {
        m_failure.clear();
        setToolTip(0, QString());
        setData(0, Qt::AccessibleDescriptionRole, QString());
    }
}

void TProductRow::ShowFailed(const QString& reason, const QString& text) {
    SetImageIndex(ciFailed);
    m_failure = reason;
    setText(2, text);
    setToolTip(0, reason);
    setToolTip(2, reason); // the column is narrower than the text
    setData(0, Qt::AccessibleDescriptionRole, reason);
}

void TProductRow::Fill(std::unique_ptr<TAppData> record) {
    // Only a record other than the row's own replaces it; either way the columns are rebuilt from
    // the row's record.
    if (record.get() != m_data.get())
        SetData(std::move(record));
    Fill();
}

void TProductRow::Fill() {
    const TAppData* r = m_data.get();
    if (!r)
        return;
    setText(0, QString());
    setText(1, fromAnsi(r->Title) + u' ' + fromAnsi(r->Version));
    setText(2, fromAnsi(r->NewVersion));
    // A size of 0 leaves the Size column empty rather than showing "0 kB".
    setText(3, r->SetupSize == 0 ? QString() : TProductList::FormatSetupSize(*r));
    setText(4, TProductList::DateTimeText(r->LastCheck));
    setText(5, r->PID != 0 ? QStringLiteral("Yes") : QStringLiteral("No"));
    setText(6, fromAnsi(r->GUID));
    setText(7, fromAnsi(r->SetupFile) + u' ' + fromAnsi(r->RunParams));
    // The pin mark in column 1 follows the record's Pinned flag, so it is refreshed together with
    // the title.
    ShowPinned();
}

void TProductRow::ShowPinned() {
    const bool pinned = m_data && m_data->Pinned;
    setIcon(1, pinned && m_list ? m_list->Image(ciPinned) : QIcon());
    setToolTip(1, pinned ? QStringLiteral("Kept out of Install all") : QString());
}

void TProductRow::ShowCheckOutcome(orveld::TCheckOutcome outcome, const QString& reason) {
    // The Failed case sets this tooltip again through ShowFailed and returns early, so columns 4
    // and 7 keep their earlier text. The other outcomes read m_data, so the row needs a record.
    setToolTip(2, QString()); // a message of an earlier install
    switch (outcome) {
    case orveld::TCheckOutcome::Failed:
        ShowFailed(reason);
        return;
    case orveld::TCheckOutcome::UpToDate:
        setText(2, QStringLiteral("None"));
        setText(3, QString());
        SetImageIndex(ciUpToDate);
        break;
    case orveld::TCheckOutcome::Skipped:
        setText(2, QStringLiteral("Skipped"));
        setText(3, QString());
        SetImageIndex(ciSkipped);
        break;
    case orveld::TCheckOutcome::UpdateAvailable:
        setText(2, fromAnsi(m_data->NewVersion));
        setText(3, TProductList::FormatSetupSize(*m_data));
        SetImageIndex(ciUpdate);
        break;
    }
    setText(4, TProductList::DateTimeText(m_data->LastCheck));
    setText(7, fromAnsi(m_data->SetupFile) + u' ' + fromAnsi(m_data->RunParams));
}

// Like ShowCheckOutcome, this reads m_data and needs the row to have a record.
void TProductRow::ShowInstalled() {
    setToolTip(2, QString());
    setText(1, fromAnsi(m_data->Title) + u' ' + fromAnsi(m_data->Version));
    setText(2, QStringLiteral("None"));
    setText(3, QString()); // the size was the installed update's
    SetImageIndex(ciUpToDate);
}

// --- TProductList ----------------------------------------------------------------------

TProductList::TProductList(QList<QIcon> images, QWidget* parent)
    : QTreeWidget(parent), m_images(std::move(images)) {
    setColumnCount(ColumnCount);
    setHeaderLabels({QString(), QStringLiteral("Product Name and Version"), QStringLiteral("New Version"),
                     QStringLiteral("Size"), QStringLiteral("Last Checked"), QStringLiteral("Running"),
                     QStringLiteral("GUID"), QStringLiteral("Setup Name and Params")});
    headerItem()->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setIconSize(QSize(16, 16));
    setContextMenuPolicy(Qt::CustomContextMenu);
    auto* head = header();
    head->setSectionsClickable(false);
    head->setSectionsMovable(false);
    head->setStretchLastSection(false);
    // Without a minimum of 0, the zero widths of the Advanced Mode columns would be raised and the
    // columns would show.
    head->setMinimumSectionSize(0);
    head->setSectionResizeMode(QHeaderView::Interactive);
    for (int i = 0; i < ColumnCount; ++i)
        head->resizeSection(i, NormalWidths[i]);
    // The selected row stays marked while another control has the focus.
    QPalette colors = palette();
    colors.setColor(QPalette::Inactive, QPalette::Highlight,
                    colors.color(QPalette::Active, QPalette::Highlight));
    colors.setColor(QPalette::Inactive, QPalette::HighlightedText,
                    colors.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(colors);
}

// Clearing OnDeletion means rowDeleted no longer calls the window while the remaining rows are
// deleted.
TProductList::~TProductList() {
    // The window clears the list while its store still exists; what is left
    // here goes without a catalog.
    m_store = nullptr;
    OnDeletion = nullptr;
    Clear();
}

// An index outside the image list, such as a negative one, yields the static empty icon. Being
// static, the returned reference stays valid.
const QIcon& TProductList::Image(TConsoleImage index) const {
    static const QIcon none;
    return index >= 0 && index < m_images.size() ? m_images[index] : none;
}

// Single selection means the first selected item is the only one. The cast relies on every
// top-level item being a TProductRow.
TProductRow* TProductList::SelectedRow() const {
    const auto selected = selectedItems();
    return selected.isEmpty() ? nullptr : static_cast<TProductRow*>(selected.first());
}

std::string TProductList::selectedGUID() const {
    const TProductRow* row = SelectedRow();
    return row && row->Data() ? row->Data()->GUID : std::string();
}

void TProductList::selectQuietly(const std::string& guid) {
    if (RowCount() == 0)
        return;
    const QSignalBlocker quiet(this);
    // Row 0 is the fallback. An empty GUID never matches, so it selects the first row.
    TProductRow* chosen = Row(0);
    for (int i = 0; i < RowCount(); ++i)
        if (Row(i)->Data() && !guid.empty() && Row(i)->Data()->GUID == guid)
            chosen = Row(i);
    setCurrentItem(chosen);
    chosen->setSelected(true);
}

void TProductList::SetAdvancedColumns(bool advanced) {
    for (int i = 0; i < 4; ++i)
        header()->resizeSection(4 + i, advanced ? AdvancedWidths[i] : 0);
}

void TProductList::Refill(TConsoleImage icon) {
    // The GUID is read before Clear deletes the rows. Clear writes their records back before the
    // catalog is read again.
    const std::string chosen = selectedGUID();
    Clear();
    auto* reg = m_store ? m_store() : nullptr;
    if (!reg)
        return;
    // Rows are collected and added at once: one insertion and one layout for the
    // whole list.
    QList<QTreeWidgetItem*> rows;
    // An error without a GUID concerns the listing as a whole; one with a GUID concerns a single
    // entry that is left out.
    const auto logError = [](const orveld::CatalogReadError& error) {
        qCWarning(lcList).noquote() << (error.GUID.empty() ? QStringLiteral("The catalog cannot be listed:")
                                                           : QStringLiteral("Catalog entry left out:"))
                                    << QString::fromStdString(error.Message);
    };
    orveld::ReadCatalog(
        *reg,
        [&](std::unique_ptr<TAppData> record) {
            auto row = std::make_unique<TProductRow>(this);
            try {
                row->SetImageIndex(icon);
                row->Fill(std::move(record));
            } catch (...) {
                // Taking the record stops the row's destructor from writing back a record that was
                // never shown.
                row->TakeData(); // freed without write-back
                throw;
            }
            rows.append(row.release());
        },
        logError);
    addTopLevelItems(rows);
    // Check... and Install... work at once, without a click or an arrow key first.
    selectQuietly(chosen);
}

void TProductList::KeepOnly(std::initializer_list<TConsoleImage> kept) {
    const std::string chosen = selectedGUID();
    {
        const QSignalBlocker quiet(this);
        // Deleting from the last index down keeps the lower indices valid. Each deleted row's
        // record is written back on its own, because m_collectWriteBacks is false here.
        for (int i = RowCount() - 1; i >= 0; --i)
            if (std::find(kept.begin(), kept.end(), Row(i)->ImageIndex()) == kept.end())
                delete Row(i);
    }
    selectQuietly(chosen);
}

void TProductList::Clear() {
    // While the flag is set, rowDeleted queues each record instead of writing it. All of them then
    // go to the catalog in one writeBack call.
    m_collectWriteBacks = true;
    clear();
    m_collectWriteBacks = false;
    const auto pending = std::move(m_pendingWriteBacks);
    // A moved-from vector is valid but not guaranteed empty; clearing it keeps the next Clear from
    // writing these records again.
    m_pendingWriteBacks.clear();
    std::vector<const TAppData*> records;
    for (const auto& record : pending)
        records.push_back(&record);
    writeBack(records);
}

void TProductList::ReadAgain(TAppData& record) {
    auto* reg = m_store ? m_store() : nullptr;
    if (!reg)
        return;
    try {
        TAppData fresh;
        // The entry is read into a separate record. A throw therefore leaves `record` untouched,
        // and so does a read that does not set FromCatalog.
        orveld::ReadCatalogEntry(*reg, record.GUID, fresh);
        // The check's findings stay; the entry's own values are read again.
        fresh.LastCheck = std::max(fresh.LastCheck, record.LastCheck);
        fresh.SetupFile = record.SetupFile;
        fresh.SetupSize = record.SetupSize;
        fresh.PatchSize = record.PatchSize;
        fresh.ReleaseNotes = record.ReleaseNotes;
        fresh.NewVersion = record.NewVersion;
        fresh.Skipped = record.Skipped;
        if (fresh.FromCatalog)
            record = std::move(fresh);
    } catch (const std::exception& e) {
        qCWarning(lcList) << "Cannot read the catalog entry" << record.GUID.c_str() << "again:" << e.what();
    }
}

void TProductList::rowDeleted(TProductRow* row) {
    // After TakeData the row no longer owns the record. OnDeletion may change it before it is
    // written.
    auto record = row->TakeData();
    if (!record)
        return;
    if (OnDeletion)
        OnDeletion(*record);
    if (m_collectWriteBacks)
        m_pendingWriteBacks.push_back(std::move(*record));
    else
        writeBack({record.get()});
}

void TProductList::writeBack(const std::vector<const TAppData*>& records) {
    // An empty batch, such as a Clear of an empty list, never reaches the store.
    if (records.empty())
        return;
    auto* reg = m_store ? m_store() : nullptr;
    if (!reg)
        return;
    try {
        orveld::WriteBackCatalogEntries(*reg, records);
    } catch (const std::exception& e) {
        // Dropped, not retried: another try would cost the same wait again.
        qCWarning(lcList).noquote() << "Catalog write-back of" << records.size()
                                    << "product(s) dropped:" << e.what();
    }
}

QString TProductList::FormatSetupSize(const TAppData& Record) {
    const double s = Record.SetupSize;
    const QLocale locale;
    // Below 1 MiB the size is shown in whole kB, above that with one decimal. For example, 524288
    // gives 512 kB, 1572864 gives 1.5 MB, and 3221225472 gives 3.0 GB.
    if (s < 1048576)
        return locale.toString(s / 1024, 'f', 0) + QStringLiteral(" kB");
    if (s < 1073741824)
        return locale.toString(s / 1048576, 'f', 1) + QStringLiteral(" MB");
    return locale.toString(s / 1073741824, 'f', 1) + QStringLiteral(" GB");
}

QString TProductList::DateTimeText(double dateTime) {
    const auto split = orveld::SplitDateTime(dateTime);
    // A value SplitDateTime cannot split gives an empty cell.
    if (!split)
        return QString();
    const QDate date(split->Year, int(split->Month), int(split->Day));
    const QTime time(split->Hour, split->Minute, split->Second, split->Millisecond);
    const QLocale locale;
    QString text = locale.toString(date, QLocale::ShortFormat);
    // Milliseconds are ignored here, so a time of exactly midnight shows the date alone.
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
        text += u' ' + locale.toString(time, orveld::longTimeFormat(locale));
    return text;
}

QString TProductList::StateText(TConsoleImage index) {
    switch (index) {
    case ciOffline:
        return QStringLiteral("Not checked (offline)");
    case ciWorking:
        return QStringLiteral("In progress");
    case ciFailed:
        return QStringLiteral("Error");
    case ciUpdate:
        return QStringLiteral("Update available");
    case ciWaiting:
        return QStringLiteral("Waiting");
    case ciUpToDate:
        return QStringLiteral("Up to date");
    case ciSkipped:
        return QStringLiteral("Version skipped");
    // Pictures without a state text, such as ciNone, leave the accessible text empty.
    default:
        return QString();
    }
}
