#include "HistoryChart.h"

#include "AnsiText.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace orveld::reports {

const QColor THistoryChart::SeriesColor = QColor(0, 128, 255);
const QColor THistoryChart::TitleColor = QColor(Qt::blue);
const QColor THistoryChart::DefaultFootColor = QColor(Qt::gray);
const QString THistoryChart::DefaultFoot =
    QStringLiteral("Use right-click and drag to move Chart; left-click and select to Zoom it");

namespace {

QFont chartFont() {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    return font;
}

} // namespace

THistoryChart::THistoryChart(const THistorySeries& series, QWidget* parent)
    : QChartView(parent), m_series(series), m_footText(DefaultFoot), m_footColor(DefaultFootColor) {
    MarkText = [](double megabytes) { return QString::number(std::llround(megabytes)); };

    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundRoundness(0);
    chart->setBackgroundBrush(palette().color(QPalette::Base));
    chart->setPlotAreaBackgroundVisible(false);
    chart->setTitleFont(chartFont());
    chart->setTitleBrush(TitleColor);
    chart->setTitle(QStringLiteral("..."));
    chart->layout()->setContentsMargins(0, 0, 0, 0);

    m_set = new QBarSet(QStringLiteral("MB"));
    m_set->setColor(SeriesColor);
    m_set->setBorderColor(SeriesColor.darker(140));
    m_bars = new QBarSeries;
    m_bars->append(m_set);
    m_bars->setBarWidth(0.7);
    chart->addSeries(m_bars);

    m_axisX = new QBarCategoryAxis;
    m_axisX->setLineVisible(false);
    m_axisX->setGridLineVisible(false);
    m_axisX->setLabelsFont(chartFont());
    m_axisX->setLabelsAngle(-90);
    m_axisX->setTruncateLabels(false);
    chart->addAxis(m_axisX, Qt::AlignBottom);
    m_bars->attachAxis(m_axisX);

    m_axisY = new QValueAxis;
    m_axisY->setVisible(false);
    chart->addAxis(m_axisY, Qt::AlignLeft);
    m_bars->attachAxis(m_axisY);

    setChart(chart);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setRenderHint(QPainter::Antialiasing, false);
    setRubberBand(QChartView::NoRubberBand);
    m_rubberBand = new QRubberBand(QRubberBand::Rectangle, viewport());
    m_rubberBand->hide();
    updateMargins();
    Refresh();
}

void THistoryChart::SetPage(int page) {
    m_page = std::clamp(page, 1, PageCount());
    Refresh();
}

void THistoryChart::Refresh() {
    m_page = std::clamp(m_page, 1, PageCount());
    const auto& points = m_series.Points();
    const int n = static_cast<int>(points.size());
    m_firstPoint = (m_page - 1) * THistorySeries::MaxPointsPerPage;
    m_pointsShown = std::clamp(n - m_firstPoint, 0, THistorySeries::MaxPointsPerPage);

    QStringList labels;
    QList<qreal> values;
    double low = 0, high = 0;
    for (int i = 0; i < m_pointsShown; ++i) {
        const DayPoint& p = points[static_cast<std::size_t>(m_firstPoint + i)];
        // Two days can share a label text (an unusual short date format); the
        // category axis needs distinct names, and a zero-width space keeps them apart.
        QString label = fromAnsi(p.Label);
        while (labels.contains(label))
            label += QChar(0x200B);
        labels << label;
        values << p.Y;
        low = std::min(low, p.Y);
        high = std::max(high, p.Y);
    }
    // The last page keeps the bar width of a full page: empty slots fill it up.
    if (m_pointsShown > 0) {
        QString blank;
        while (labels.size() < THistorySeries::MaxPointsPerPage) {
            blank += QChar(0x200B);
            labels << blank;
            values << 0.0;
        }
    }

    // Only zooming animates: a new page or a reload is drawn at once, so a print or
    // a picture taken right after a load shows every label.
    chart()->setAnimationOptions(QChart::NoAnimation);
    chart()->zoomReset();
    m_zoomed = false;
    m_set->remove(0, m_set->count());
    m_axisX->clear();
    m_axisX->append(labels);
    // An axis left without categories would go on drawing the labels it had.
    m_axisX->setLabelsVisible(!labels.isEmpty());
    m_set->append(values);
    if (high <= low)
        high = low + 1;
    // Room above the highest bar for its mark.
    const double span = high - low;
    m_axisY->setRange(low < 0 ? low - span * 0.12 : 0, high + span * 0.12);
    viewport()->update();
}

QString THistoryChart::Title() const {
    return chart()->title();
}

void THistoryChart::SetTitle(const QString& text) {
    chart()->setTitle(text);
}

void THistoryChart::SetFootText(const QString& text) {
    m_footText = text;
    viewport()->update();
}

void THistoryChart::SetFootColor(const QColor& color) {
    m_footColor = color;
    viewport()->update();
}

QList<double> THistoryChart::visibleValues() const {
    QList<double> out;
    for (int i = 0; i < m_pointsShown; ++i)
        out << m_set->at(i);
    return out;
}

QStringList THistoryChart::categories() const {
    return m_axisX->categories();
}

int THistoryChart::barSlots() const {
    return static_cast<int>(m_axisX->count());
}

bool THistoryChart::isZoomed() const {
    return m_zoomed;
}

void THistoryChart::updateMargins() {
    const QFontMetrics fm(chartFont());
    const int w = width(), h = height();
    // Left and right 2 %, bottom 1 % of the chart, and a line for the foot.
    chart()->setMargins(QMargins(w * 2 / 100, 4, w * 2 / 100, h / 100 + fm.height() + 4));
}

void THistoryChart::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    updateMargins();
}

void THistoryChart::drawForeground(QPainter* painter, const QRectF& rect) {
    QChartView::drawForeground(painter, rect);
    painter->save();
    painter->setFont(chartFont());
    const QFontMetricsF fm(painter->font());

    // Value marks above the bars, black, without arrows.
    painter->setPen(Qt::black);
    const QRectF plot = chart()->plotArea();
    for (int i = 0; i < m_pointsShown; ++i) {
        const double value = m_set->at(i);
        const QPointF top = chart()->mapToPosition(QPointF(i, value), m_bars);
        if (top.x() < plot.left() - 1 || top.x() > plot.right() + 1)
            continue;
        const QString text = MarkText(value);
        const double w = fm.horizontalAdvance(text);
        QRectF box(top.x() - w / 2 - 2, top.y() - fm.height() - 3, w + 4, fm.height());
        if (value < 0) {
            const QPointF base = chart()->mapToPosition(QPointF(i, 0), m_bars);
            box.moveTop(base.y() - fm.height() - 3);
        }
        painter->drawText(box, Qt::AlignCenter, text);
    }

    // The foot line, centred at the bottom of the chart.
    painter->setPen(m_footColor);
    const QRectF whole = chart()->geometry();
    const QRectF foot(whole.left(), whole.bottom() - fm.height() - whole.height() / 100 - 2, whole.width(),
                      fm.height());
    painter->drawText(foot, Qt::AlignHCenter | Qt::AlignVCenter, m_footText);
    painter->restore();
}

void THistoryChart::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_zooming = true;
        m_dragStart = event->position().toPoint();
        m_rubberBand->setGeometry(QRect(m_dragStart, QSize()));
        m_rubberBand->show();
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        m_panning = true;
        m_lastPan = event->position().toPoint();
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void THistoryChart::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (m_zooming) {
        m_rubberBand->setGeometry(QRect(m_dragStart, pos).normalized());
        event->accept();
        return;
    }
    if (m_panning) {
        // Horizontal only: the chart follows the mouse sideways.
        const int dx = pos.x() - m_lastPan.x();
        m_lastPan = pos;
        if (dx != 0) {
            chart()->scroll(-dx, 0);
            m_zoomed = true;
        }
        event->accept();
        return;
    }
    QChartView::mouseMoveEvent(event);
}

void THistoryChart::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (m_zooming && event->button() == Qt::LeftButton) {
        m_zooming = false;
        m_rubberBand->hide();
        const QRect area = QRect(m_dragStart, pos).normalized();
        if (pos.x() < m_dragStart.x()) {
            // Dragging to the left undoes the zoom.
            chart()->zoomReset();
            m_zoomed = false;
        } else if (area.width() > 3 && area.height() > 3) {
            chart()->setAnimationOptions(QChart::GridAxisAnimations);
            chart()->zoomIn(QRectF(mapToScene(area.topLeft()), mapToScene(area.bottomRight()))
                                .intersected(chart()->plotArea()));
            m_zoomed = true;
        }
        event->accept();
        return;
    }
    if (m_panning && event->button() == Qt::RightButton) {
        m_panning = false;
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

} // namespace orveld::reports
