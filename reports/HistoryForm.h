#pragma once

// The history of the report folder with its chart. The form itself is never
// shown: the report window takes its chart.

#include "FreedSize.h"
#include "History.h"
#include "HistoryChart.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>

class QPagedPaintDevice;

namespace orveld::reports {

class THistoryForm : public QWidget {
    Q_OBJECT

public:
    explicit THistoryForm(QWidget* parent = nullptr);

    THistory History;
    THistoryChart* Chart1 = nullptr;
    const THistorySeries& Series1() const { return History.Series1; }
    long double TotalFreed() const { return History.Series1.TotalFreed(); }

    // Called at the end of every load, after the title and page are set.
    std::function<void()> OnUpdateStatus;

    void ReloadHistory() { History.ReloadHistory(); }
    void UpdateTitle();
    void ShowLastPage();
    QString FormatFreedSize(long double bytes) const;

    // The chart as in view, drawn as on paper (a picture to save).
    QPixmap ChartPicture();

    // Draws the chart as one page on `device` (a printer or a PDF), as on paper: a margin of
    // 15 % of the page on each side, the chart's aspect ratio kept. The view as it
    // is, or one sheet for each chart page from firstPage to lastPage. Throws
    // std::runtime_error when the device cannot be painted on.
    void PrintChart(QPagedPaintDevice& device, int firstPage = 0, int lastPage = 0);
};

// The user's number format for the report texts.
NumberFormat userNumberFormat();

} // namespace orveld::reports
