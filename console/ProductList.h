#pragma once

// The console's product list (ListView1) and its rows: one row per catalog
// entry, the columns and their widths in normal and Advanced Mode, each row's
// state picture with the text of that state for assistive technology, and the
// write-back of a row's product record when the row goes.
//
// A row owns its record. However it is deleted (one by one, by Clear, with the
// list), the record goes to OnDeletion first and is then written back to the
// catalog; Clear writes all of them in one transaction. The catalog comes from
// the store the window hands in (SetStore); without one nothing is listed and
// nothing written.
//
// A product is always selected while there are rows: the one selected before a
// Refill or KeepOnly if it is still listed, else the first. These selections
// are quiet (no itemSelectionChanged), so what the window shows for the
// selection stays. GUI thread only.

#include "ConsoleImages.h"
#include "GlobalCatalog.h"
#include "ProductUpdate.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class TProductList;

class TProductRow : public QTreeWidgetItem {
public:
    // `list`: the list the row will be added to (it may be added later).
    explicit TProductRow(TProductList* list);
    ~TProductRow() override;
    TProductRow(const TProductRow&) = delete;
    TProductRow& operator=(const TProductRow&) = delete;

    orveld::TAppData* Data() const { return m_data.get(); }
    // Replaces the record; a different previous one is freed without write-back.
    void SetData(std::unique_ptr<orveld::TAppData> data);
    std::unique_ptr<orveld::TAppData> TakeData() { return std::move(m_data); }

    // The row's state picture (ciNone: none) and its text for assistive technology.
    TConsoleImage ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(TConsoleImage index);

    // The columns from the record: column 0 empty, then title and version, new
    // version, size (empty for 0), last check, running, GUID, setup and parameters.
    // With a record, it replaces the row's own first.
    void Fill(std::unique_ptr<orveld::TAppData> record);
    void Fill();

    // What a check found, from the record it left: "Error" (with `reason`, see
    // ShowFailed); "None"; "Skipped"; the new version and its size. Unless
    // failed, the last check and the setup too.
    void ShowCheckOutcome(orveld::TCheckOutcome outcome, const QString& reason = {});
    // A check or an install failed: the warning picture, `text` in the New
    // Version column (an install's) or "Error" (a check's), and the reason as
    // the status's tooltip and accessible description, kept for Details.
    void ShowFailed(const QString& reason, const QString& text = QStringLiteral("Error"));
    // Why the last check or install of the row failed ("" when it did not).
    const QString& Failure() const { return m_failure; }
    // The pin mark beside the title of a product kept out of Install all.
    void ShowPinned();
    // Installed: the record's title and version, nothing newer.
    void ShowInstalled();

private:
    TProductList* m_list;
    std::unique_ptr<orveld::TAppData> m_data;
    TConsoleImage m_imageIndex = ciNone;
    QString m_failure;
};

class TProductList : public QTreeWidget {
    Q_OBJECT

public:
    // `images`: the window's image list (ConsoleImages.h).
    TProductList(QList<QIcon> images, QWidget* parent);
    ~TProductList() override;

    static constexpr int SizeColumn = 3;

    int RowCount() const { return topLevelItemCount(); }
    TProductRow* Row(int index) const { return static_cast<TProductRow*>(topLevelItem(index)); }
    TProductRow* SelectedRow() const;

    // Advanced Mode shows the four columns after the size.
    void SetAdvancedColumns(bool advanced);

    // Where the catalog is read and written; may return null (no catalog now).
    void SetStore(std::function<orveld::UserRegistry*()> store) { m_store = std::move(store); }
    // Deletes every row, then lists every readable catalog entry as a row with
    // `icon`, all added at once. Unreadable entries are left out and logged.
    void Refill(TConsoleImage icon);
    // Deletes every row whose picture is none of `kept`.
    void KeepOnly(std::initializer_list<TConsoleImage> kept);
    // Deletes every row; their records are written back together.
    void Clear();
    // Reads a product's catalog entry again into `record`, keeping what the
    // last check found; unchanged when the entry cannot be read.
    void ReadAgain(orveld::TAppData& record);

    // Called with a row's record just before it is written back.
    std::function<void(orveld::TAppData&)> OnDeletion;

    const QIcon& Image(TConsoleImage index) const;

    // "1 kB", "1.5 MB", "2.0 GB": the setup size in the locale's number format.
    static QString FormatSetupSize(const orveld::TAppData& Record);
    // A catalog date-time in the locale's short date and long time; no time at
    // midnight, empty for 0 and for dates outside the years 1 to 9999.
    static QString DateTimeText(double dateTime);
    // What a row's state picture says, in words.
    static QString StateText(TConsoleImage index);

private:
    friend class TProductRow;
    void rowDeleted(TProductRow* row);
    std::string selectedGUID() const;
    // Selects the row of the product `guid`, else the first row; nothing when empty.
    void selectQuietly(const std::string& guid);
    void writeBack(const std::vector<const orveld::TAppData*>& records);

    QList<QIcon> m_images;
    std::function<orveld::UserRegistry*()> m_store;
    bool m_collectWriteBacks = false;
    std::vector<orveld::TAppData> m_pendingWriteBacks;
};
