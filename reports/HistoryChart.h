#pragma once

// The report chart: one bar per day of a THistorySeries, the day labels under the
// bars, each bar's megabytes above it, a title and a foot line. The view shows 30
// bars, a page; the pages only choose the view, every day of the series can be
// scrolled to. The last page keeps the bar width of a full page. A left-button
// drag zooms into the selected area (dragging leftwards goes back to the view
// before zooming and scrolling); a right-button drag scrolls sideways. The same
// from the keyboard: ZoomIn, ZoomOut, Pan and ResetView.
//
// Colours come from the palette, each kept readable on the chart's background
// (at least 4.5:1); SetPaper draws the light report of paper and pictures
// whatever the desktop's colours. Assistive technology reads the chart as
// "Cleanup history", with a description of the days in view.

#include "HistorySeries.h"

#include <QChartView>
#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QString>

#include <functional>
#include <vector>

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
    static const QString AccessibleName;

    explicit THistoryChart(const THistorySeries& series, QWidget* parent = nullptr);

    // The program's icon: the chart in small, three days of bars on a page.
    static QPixmap Icon(int size);

    // The page the view shows (the nearest one once scrolled).
    int Page() const;
    // Clamped to 1..PageCount(); shows the bars of that page.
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
    // A total in bytes, as the title gives it ("1.5 GB").
    std::function<QString(long double bytes)> FreedText;

    // Keyboard zoom and scroll, sideways only: half or twice the days in view
    // (from 2 to a page, whole days), a sixth of the view to the left (-1) or
    // right (1), and back to the page.
    void ZoomIn();
    void ZoomOut();
    void Pan(int direction);
    void ResetView();

    // On: white paper, black texts, a blue title, as printed, whatever the palette.
    void SetPaper(bool on);
    bool Paper() const { return m_paper; }
    // The colours drawn with: background, day labels and marks, title, foot.
    QColor BackgroundColor() const;
    QColor TextColor() const;
    QColor TitleTextColor() const;
    QColor FootTextColor() const;

    // Test seams: the bars in view and the day labels under them, in order; the
    // number of bar places in view; where each value mark is drawn (viewport
    // coordinates).
    QList<double> visibleValues() const;
    QStringList categories() const;
    int barSlots() const;
    bool isZoomed() const;
    double viewWidth() const { return m_viewWidth; }
    QList<QRectF> markRects() const;

protected:
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Mark {
        QString text;
        QRectF box;   // in scene coordinates, as drawn
        bool rotated; // read upwards, when side by side they would overlap
    };

    int totalSlots() const;
    // Slot i of the series in view coordinates (the bar's centre).
    double slotX(int slot) const;
    // The slots whose centres lie in view.
    std::pair<int, int> slotsInView() const;
    // Shows `width` slots from slot `first` (fractions allowed), clamped to the series.
    void setView(double first, double width);
    void fillWindow(double first, double width);
    void updateValueRange();
    std::vector<Mark> markLayout() const;
    void updateMargins();
    void applyColors();
    void updateDescription();
    // Keeps the view's width, returns to the page.
    void goHome();
    void zoomTo(double width);

    const THistorySeries& m_series;
    QBarSeries* m_bars = nullptr;
    QBarSet* m_set = nullptr;
    QValueAxis* m_axisX = nullptr;
    QValueAxis* m_axisY = nullptr;
    // The bar set holds the slots [m_windowFirst, m_windowFirst + m_windowSize) of
    // the series around the view, never the whole of a long history.
    int m_windowFirst = 0;
    int m_windowSize = 0;
    double m_viewFirst = 0; // first slot in view (the left edge is half a slot before)
    double m_viewWidth = THistorySeries::MaxPointsPerPage;
    int m_labelRoom = 0; // pixels under the plot for the widest day label
    std::uint64_t m_seenRevision = ~std::uint64_t{0};
    QString m_footText;
    QColor m_footColor;
    bool m_paper = false;

    QRubberBand* m_rubberBand = nullptr;
    QPoint m_dragStart;
    QPoint m_lastPan;
    bool m_zooming = false;
    bool m_panning = false;
    bool m_moved = false;    // zoomed or scrolled away from the page
    bool m_zoomedIn = false; // the value range is the user's, not the view's
    double m_homeFirst = 0;  // the page's first slot, where a leftward drag returns
};

} // namespace orveld::reports
