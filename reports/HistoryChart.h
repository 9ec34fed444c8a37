#pragma once

// The report chart: one bar per day of a THistorySeries, 30 bars to a page (the
// last page drawn at the bar width of a full page), the day labels under the bars,
// each bar's megabytes above it, a title and a foot line. A left-button drag zooms
// into the selected area (dragging leftwards undoes the zoom); a right-button drag
// scrolls sideways.

#include "HistorySeries.h"

#include <QChartView>
#include <QColor>
#include <QPoint>
#include <QString>

#include <functional>

class QBarCategoryAxis;
class QBarSeries;
class QBarSet;
class QRubberBand;
class QValueAxis;

namespace orveld::reports {

class THistoryChart : public QChartView {
    Q_OBJECT

public:
    static const QColor SeriesColor; // 16744448: red 0, green 128, blue 255
    static const QColor TitleColor;
    static const QColor DefaultFootColor;
    static const QString DefaultFoot;

    explicit THistoryChart(const THistorySeries& series, QWidget* parent = nullptr);

    int Page() const { return m_page; }
    // Clamped to 1..PageCount(); redraws the bars of that page.
    void SetPage(int page);
    int PageCount() const { return m_series.PageCount(); }
    // Redraws the current page from the series.
    void Refresh();

    QString Title() const;
    void SetTitle(const QString& text);
    QString FootText() const { return m_footText; }
    void SetFootText(const QString& text);
    QColor FootColor() const { return m_footColor; }
    void SetFootColor(const QColor& color);

    // The megabyte text above a bar ("#,##0").
    std::function<QString(double megabytes)> MarkText;

    // The bars on screen, in order, and the day labels under them (test seams).
    QList<double> visibleValues() const;
    QStringList categories() const;
    int barSlots() const;
    bool isZoomed() const;

protected:
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateMargins();

    const THistorySeries& m_series;
    QBarSeries* m_bars = nullptr;
    QBarSet* m_set = nullptr;
    QBarCategoryAxis* m_axisX = nullptr;
    QValueAxis* m_axisY = nullptr;
    int m_page = 1;
    int m_firstPoint = 0;  // index in the series of the first bar shown
    int m_pointsShown = 0; // real bars on the page (the rest are padding)
    QString m_footText;
    QColor m_footColor;

    QRubberBand* m_rubberBand = nullptr;
    QPoint m_dragStart;
    QPoint m_lastPan;
    bool m_zooming = false;
    bool m_panning = false;
    bool m_zoomed = false;
};

} // namespace orveld::reports
