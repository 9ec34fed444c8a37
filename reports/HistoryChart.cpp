/*
 * Shows the days of a THistorySeries as bars, one slot per day, in pages of MaxPointsPerPage
 * slots. The view is a fractional range of slots (m_viewFirst, m_viewWidth). setView clamps that
 * range, refills a window of bars around it only when needed, sets the hidden X axis relative to
 * the window start, rescales Y and updates the accessible description. drawForeground paints the
 * day labels, value marks and foot from the same slotsInView and markLayout, so they always match
 * the bars. Left-drag zooms with a rubber band, right-drag pans, and every text colour passes
 * through readableOn against the background.
 */
#include "HistoryChart.h"

#include "AnsiText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QValueAxis>

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace orveld::reports {

const QColor THistoryChart::SeriesColor = QColor(0, 128, 255);
const QColor THistoryChart::TitleColor = QColor(Qt::blue);
const QColor THistoryChart::DefaultFootColor = QColor(Qt::gray);
const QString THistoryChart::DefaultFoot =
    QStringLiteral("Use right-click and drag to move Chart; left-click and select to Zoom it");
const QString THistoryChart::AccessibleName = QStringLiteral("Cleanup history");

// Draws on a 32-unit grid scaled to `size`: a framed white rounded box, a base line and three bars
// in SeriesColor, 9, 16 and 12 units tall.
QPixmap THistoryChart::Icon(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(3, 3, 26, 26), 3, 3);
    p.setPen(QPen(QColor(40, 40, 40), 1.2));
    p.drawLine(QPointF(7, 25), QPointF(25, 25));
    const QColor bar = SeriesColor;
    p.setPen(QPen(bar.darker(160), 1));
    p.setBrush(bar);
    const qreal heights[] = {9, 16, 12};
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(8.5 + i * 5.5, 25 - heights[i], 4.5, heights[i]));
    return pm;
}

namespace {

// Marks, labels, margins and label room are all measured and drawn with this one font, so the
// space set aside matches what is painted.
QFont chartFont() {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    return font;
}

// sRGB relative luminance: each channel is made linear, then weighted, so white is 1 and black is
// 0.
double luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The ratio runs from 1 to 21. The added 0.05 keeps black from dividing by zero: white on black
// gives 1.05 / 0.05 = 21.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The wanted colour, moved towards white on a dark background or black on a
// light one just far enough to be read (4.5:1).
QColor readableOn(const QColor& wanted, const QColor& background) {
    // Once t reaches 1 the colour is the goal itself, and that always clears 4.5. White on a
    // background under 0.18 gives more than 1.05 / 0.23 ≈ 4.57, and black on 0.18 or more gives at
    // least 0.23 / 0.05 = 4.6.
    const QColor goal = luminance(background) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    QColor c = wanted;
    // The colour moves towards the goal in steps of 5 % and stops at the first step that reads, so
    // the result stays as close to the wanted colour as possible.
    for (int step = 1; step <= 20 && contrast(c, background) < 4.5; ++step) {
        const double t = step / 20.0;
        c = QColor::fromRgbF(static_cast<float>(wanted.redF() + (goal.redF() - wanted.redF()) * t),
                             static_cast<float>(wanted.greenF() + (goal.greenF() - wanted.greenF()) * t),
                             static_cast<float>(wanted.blueF() + (goal.blueF() - wanted.blueF()) * t));
    }
    return c;
}

// Gives THistoryChart the Chart role. For every other object it returns null, so Qt tries its
// other factories.
QAccessibleInterface* chartAccessible(const QString&, QObject* object) {
    if (auto* chart = qobject_cast<THistoryChart*>(object))
        return new QAccessibleWidget(chart, QAccessible::Chart);
    return nullptr;
}

} // namespace

THistoryChart::THistoryChart(const THistorySeries& series, QWidget* parent)
    : QChartView(parent), m_series(series), m_footText(DefaultFoot), m_footColor(DefaultFootColor) {
    // Default mark text is whole megabytes. FreedText turns a byte total into megabytes with one
    // decimal, so 1572864 bytes gives "1.5 MB".
    MarkText = [](double megabytes) { return QString::number(std::llround(megabytes)); };
    FreedText = [](long double bytes) -> QString {
        return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    };
    // The static runs the lambda once per process, so the factory is installed once however many
    // charts are built.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(chartAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAccessibleName(AccessibleName);
    setFocusPolicy(Qt::StrongFocus);

    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundRoundness(0);
    chart->setPlotAreaBackgroundVisible(false);
    chart->setTitleFont(chartFont());
    chart->setTitle(QStringLiteral("..."));
    chart->layout()->setContentsMargins(0, 0, 0, 0);

    m_set = new QBarSet(QStringLiteral("MB"));
    m_set->setColor(SeriesColor);
    m_set->setBorderColor(SeriesColor.darker(140));
    m_bars = new QBarSeries;
    m_bars->append(m_set);
    m_bars->setBarWidth(0.7);
    chart->addSeries(m_bars);

    // The day labels and the marks are drawn here, only for the bars in view;
    // the axes just place the bars.
    m_axisX = new QValueAxis;
    m_axisX->setVisible(false);
    chart->addAxis(m_axisX, Qt::AlignBottom);
    m_bars->attachAxis(m_axisX);
    m_axisY = new QValueAxis;
    m_axisY->setVisible(false);
    chart->addAxis(m_axisY, Qt::AlignLeft);
    m_bars->attachAxis(m_axisY);
    // A change of margins or size moves the room the marks need, so the Y range is worked out
    // again. After a rubber-band zoom it is left alone, keeping the values zoomIn chose.
    connect(chart, &QChart::plotAreaChanged, this, [this] {
        if (!m_zoomedIn)
            updateValueRange();
    });

    setChart(chart);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setRenderHint(QPainter::Antialiasing, false);
    // The view's own rubber band is off, and a separate one on the viewport is driven by the mouse
    // handlers, so a release can either zoom or go back to the page.
    setRubberBand(QChartView::NoRubberBand);
    m_rubberBand = new QRubberBand(QRubberBand::Rectangle, viewport());
    m_rubberBand->hide();
    applyColors();
    Refresh();
}

// With m_paper on, the colours are white and black whatever the palette says.
QColor THistoryChart::BackgroundColor() const {
    return m_paper ? QColor(Qt::white) : palette().color(QPalette::Base);
}

QColor THistoryChart::TextColor() const {
    return readableOn(m_paper ? QColor(Qt::black) : palette().color(QPalette::Text), BackgroundColor());
}

QColor THistoryChart::TitleTextColor() const {
    return readableOn(TitleColor, BackgroundColor());
}

QColor THistoryChart::FootTextColor() const {
    return readableOn(m_footColor, BackgroundColor());
}

// Only the background and title live in the QChart. The text and foot colours are read when
// drawForeground paints, so a repaint is all they need.
void THistoryChart::applyColors() {
    chart()->setBackgroundBrush(BackgroundColor());
    chart()->setTitleBrush(TitleTextColor());
    viewport()->update();
}

void THistoryChart::SetPaper(bool on) {
    m_paper = on;
    applyColors();
}

void THistoryChart::changeEvent(QEvent* event) {
    QChartView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

// The accessible description covers the days in view: first and last labels, page, total freed,
// and the largest day. On a tie the earlier day wins, because the comparison is strict.
void THistoryChart::updateDescription() {
    const auto& points = m_series.Points();
    const auto [first, end] = slotsInView();
    // Slots past the last day are padding, so `last` stops at the last point. With slots 10..29 in
    // view and 20 points, last is 19.
    const int last = std::min(end, static_cast<int>(points.size())) - 1;
    const QString total = QStringLiteral("Total freed: %1.").arg(FreedText(m_series.TotalFreed()));
    if (last < first) {
        setAccessibleDescription(QStringLiteral("No days in view. ") + total);
        return;
    }
    std::size_t largest = static_cast<std::size_t>(first);
    for (int slot = first; slot <= last; ++slot)
        if (points[static_cast<std::size_t>(slot)].Y > points[largest].Y)
            largest = static_cast<std::size_t>(slot);
    setAccessibleDescription(QStringLiteral("%1 to %2, page %3 of %4. %5 Largest day: %6, %7 MB.")
                                 .arg(fromAnsi(points[static_cast<std::size_t>(first)].Label),
                                      fromAnsi(points[static_cast<std::size_t>(last)].Label))
                                 .arg(Page())
                                 .arg(PageCount())
                                 .arg(total, fromAnsi(points[largest].Label), MarkText(points[largest].Y)));
}

// Whole pages only, so a short last page still spans MaxPointsPerPage slots. The result is 0 when
// there are no points.
int THistoryChart::totalSlots() const {
    return m_series.Points().empty() ? 0 : PageCount() * THistorySeries::MaxPointsPerPage;
}

int THistoryChart::Page() const {
    // Uses the nearest page start rather than the one the view lies in: a view beginning 1.6 pages
    // in counts as page 3.
    const int nearest = static_cast<int>(std::lround(m_viewFirst / THistorySeries::MaxPointsPerPage)) + 1;
    return std::clamp(nearest, 1, PageCount());
}

void THistoryChart::SetPage(int page) {
    // The series may have changed since the last page was set: room for its
    // widest day label, and the bars filled anew.
    if (m_seenRevision != m_series.Revision()) {
        m_seenRevision = m_series.Revision();
        const QFontMetrics fm(chartFont());
        m_labelRoom = 0;
        for (const DayPoint& p : m_series.Points())
            m_labelRoom = std::max(m_labelRoom, fm.horizontalAdvance(fromAnsi(p.Label)));
        // Labels are drawn upright under the plot, so the widest one sets the bottom margin.
        updateMargins();
    }
    page = std::clamp(page, 1, PageCount());
    m_homeFirst = (page - 1) * THistorySeries::MaxPointsPerPage;
    m_moved = m_zoomedIn = false;
    // Only zooming animates: a new page or a reload is drawn at once, so a print or
    // a picture taken right after shows every bar where it belongs.
    chart()->setAnimationOptions(QChart::NoAnimation);
    // A window size of 0 fails the coversView test in setView, so the bars are always filled anew
    // for a new page.
    m_windowSize = 0;
    setView(m_homeFirst, THistorySeries::MaxPointsPerPage);
}

void THistoryChart::Refresh() {
    SetPage(Page());
}

// Slot m_windowFirst sits at x 0, so slot 100 in a window starting at 40 is bar 60.
double THistoryChart::slotX(int slot) const {
    return slot - m_windowFirst;
}

// With m_viewFirst 10 and width 20, the view is 9.5..29.5, and the result is slots 10 up to (not
// including) 30. The 1e-9 lets a centre lying exactly on an edge count. `end` is capped at
// totalSlots and never falls below `first`.
std::pair<int, int> THistoryChart::slotsInView() const {
    // The view runs from half a slot before m_viewFirst; a slot whose centre is
    // in it counts, even when its bar is cut at the edge.
    const int first = std::max(0, static_cast<int>(std::ceil(m_viewFirst - 0.5 - 1e-9)));
    const int end =
        std::min(totalSlots(), static_cast<int>(std::floor(m_viewFirst + m_viewWidth - 0.5 + 1e-9)) + 1);
    return {first, std::max(first, end)};
}

void THistoryChart::setView(double first, double width) {
    const int total = totalSlots();
    // The view cannot start before slot 0 or run past the last slot. When the view is wider than
    // all slots, it starts at 0.
    first = std::clamp(first, 0.0, std::max(0.0, total - width));
    m_viewFirst = first;
    m_viewWidth = width;
    // The bars around the view: a page and more on each side, so that scrolling
    // refills them only now and then.
    constexpr int Reach = 2 * THistorySeries::MaxPointsPerPage;
    // The window is kept while at least a page of slack, Reach / 2, lies between the view and each
    // window edge. An edge that already touches the first or last slot needs no slack.
    const bool coversView =
        m_windowSize > 0 && (m_windowFirst == 0 || first >= m_windowFirst + Reach / 2) &&
        (m_windowFirst + m_windowSize >= total || first + width <= m_windowFirst + m_windowSize - Reach / 2);
    if (!coversView)
        fillWindow(first, width);
    // The axis is set relative to the window. With the window at 40, first 100 and width 20, it
    // spans 59.5..79.5, which is bars 60..79, that is, slots 100..119.
    m_axisX->setRange(slotX(0) + first - 0.5, slotX(0) + first - 0.5 + width);
    if (!m_zoomedIn)
        updateValueRange();
    updateDescription();
    viewport()->update();
}

// The window reaches two pages to each side, clipped to 0 and totalSlots. For a page of P, a view
// at 5P of width P fills 3P..8P, and is refilled once the view starts before 4P or ends after 7P.
void THistoryChart::fillWindow(double first, double width) {
    constexpr int Reach = 2 * THistorySeries::MaxPointsPerPage;
    const int total = totalSlots();
    m_windowFirst = std::max(0, static_cast<int>(first) - Reach);
    m_windowSize = std::min(total, static_cast<int>(std::ceil(first + width)) + Reach) - m_windowFirst;
    const auto& points = m_series.Points();
    QList<qreal> values;
    values.reserve(m_windowSize);
    for (int i = 0; i < m_windowSize; ++i) {
        const auto slot = static_cast<std::size_t>(m_windowFirst + i);
        // Past the last day: empty places that keep the last page's bar width.
        values << (slot < points.size() ? points[slot].Y : 0.0);
    }
    // Every value is replaced, so bar index i always holds slot m_windowFirst + i.
    m_set->remove(0, m_set->count());
    m_set->append(values);
}

void THistoryChart::updateValueRange() {
    const auto& points = m_series.Points();
    const auto [first, end] = slotsInView();
    // Low and high start at 0, so zero is always on the axis. When nothing is in view or every
    // value is equal, high = low + 1 keeps the range from being empty.
    double low = 0, high = 0;
    for (int slot = first; slot < end; ++slot) {
        if (static_cast<std::size_t>(slot) >= points.size())
            break;
        low = std::min(low, points[static_cast<std::size_t>(slot)].Y);
        high = std::max(high, points[static_cast<std::size_t>(slot)].Y);
    }
    if (high <= low)
        high = low + 1;
    // Only negative values get padding below them: 12 % of the span.
    const double bottom = low < 0 ? low - (high - low) * 0.12 : 0;
    // Room above the highest bar for its mark: a line, or the length of the
    // longest mark when they are turned upright.
    const QFontMetricsF fm(chartFont());
    double need = fm.height() + 6;
    double plotHeight = chart()->plotArea().height();
    for (const Mark& m : markLayout())
        if (m.rotated)
            need = std::max(need, fm.horizontalAdvance(m.text) + 6);
    // `share` is the part of the plot height kept free above the highest bar, capped at 0.6. It is
    // 0.12 before the plot has a height.
    const double share = plotHeight > 0 ? std::min(need / plotHeight, 0.6) : 0.12;
    // The top is chosen so that (top - high) / (top - bottom) equals share. For high 100, bottom 0
    // and a 20 px mark need on a 200 px plot, share is 0.1 and the top is 111.1.
    m_axisY->setRange(bottom, (high - share * bottom) / (1 - share));
}

// Only real days get a mark. Each box is centred over its bar and sits 3 px above the bar's top,
// or above the zero line for a negative bar. `centres` holds the bar centres in the same order as
// `marks`.
std::vector<THistoryChart::Mark> THistoryChart::markLayout() const {
    std::vector<Mark> marks;
    const auto& points = m_series.Points();
    const QRectF plot = chart()->plotArea();
    if (plot.width() <= 0 || m_viewWidth <= 0)
        return marks;
    const QFontMetricsF fm(chartFont());
    const auto [first, end] = slotsInView();
    std::vector<double> centres;
    for (int slot = first; slot < end && static_cast<std::size_t>(slot) < points.size(); ++slot) {
        const double value = points[static_cast<std::size_t>(slot)].Y;
        QPointF top = chart()->mapToPosition(QPointF(slotX(slot), value), m_bars);
        if (value < 0) // above the zero line, where a negative bar begins
            top.setY(chart()->mapToPosition(QPointF(slotX(slot), 0), m_bars).y());
        // Zoomed in, a bar may run out of the plot: its mark would land on the title.
        if (top.y() < plot.top() - 1 || top.y() > plot.bottom() + 1)
            continue;
        const QString text = MarkText(value);
        const double w = fm.horizontalAdvance(text);
        marks.push_back(
            {text, QRectF(top.x() - w / 2 - 1, top.y() - fm.height() - 3, w + 2, fm.height()), false});
        centres.push_back(top.x());
    }
    // Side by side the marks of wide numbers run into each other at the usual
    // width: then all of them stand upright.
    bool collide = false;
    // Slots go left to right, so checking neighbours is enough to find any overlap.
    for (std::size_t i = 1; i < marks.size() && !collide; ++i)
        collide = marks[i - 1].box.right() > marks[i].box.left();
    if (collide)
        for (std::size_t i = 0; i < marks.size(); ++i) {
            Mark& m = marks[i];
            const double length = fm.horizontalAdvance(m.text);
            const double bottom = m.box.bottom();
            // When upright, a box is one line wide and the text length plus 4 tall. It is centred
            // on the bar and keeps its old bottom.
            m.box = QRectF(centres[i] - fm.height() / 2, bottom - length - 4, fm.height(), length + 4);
            m.rotated = true;
        }
    return marks;
}

QString THistoryChart::Title() const {
    return chart()->title();
}

void THistoryChart::SetTitle(const QString& text) {
    chart()->setTitle(text);
    updateDescription(); // the total changed with it
}

// Returns to the start of the current page at full page width, without animation.
void THistoryChart::goHome() {
    m_moved = m_zoomedIn = false;
    chart()->setAnimationOptions(QChart::NoAnimation);
    setView(m_homeFirst, THistorySeries::MaxPointsPerPage);
}

void THistoryChart::ResetView() {
    goHome();
}

void THistoryChart::zoomTo(double width) {
    // Around the middle of the view, on whole days.
    const double centre = m_viewFirst + (m_viewWidth - 1) / 2;
    chart()->setAnimationOptions(QChart::NoAnimation);
    m_moved = true;
    m_zoomedIn = false; // the values follow the days in view
    setView(std::round(centre - (width - 1) / 2), width);
}

void THistoryChart::ZoomIn() {
    // Halves the width, rounded down, but never below 2: 20, 10, 5, 2.
    if (m_viewWidth > 2)
        zoomTo(std::max(2.0, std::floor(m_viewWidth / 2)));
}

void THistoryChart::ZoomOut() {
    const double page = THistorySeries::MaxPointsPerPage;
    // Also runs after a rubber-band zoom at any width, so the width becomes whole days again and
    // the values follow the days again.
    if (m_viewWidth < page || m_zoomedIn)
        zoomTo(std::min(page, std::floor(m_viewWidth * 2)));
}

void THistoryChart::Pan(int direction) {
    chart()->setAnimationOptions(QChart::NoAnimation);
    m_moved = true;
    // Moves by a sixth of the width, rounded, and by at least one slot: 3 slots for a width of 20.
    setView(m_viewFirst + direction * std::max(1.0, std::round(m_viewWidth / 6)), m_viewWidth);
}

// The foot is painted in drawForeground, so a repaint shows the new text.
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
    const auto& points = m_series.Points();
    const auto [first, end] = slotsInView();
    for (int slot = first; slot < end && static_cast<std::size_t>(slot) < points.size(); ++slot)
        out << points[static_cast<std::size_t>(slot)].Y;
    return out;
}

// Padding slots add empty strings, so this list has barSlots() entries, while visibleValues stops
// at the last day.
QStringList THistoryChart::categories() const {
    QStringList out;
    const auto& points = m_series.Points();
    const auto [first, end] = slotsInView();
    for (int slot = first; slot < end; ++slot)
        out << (static_cast<std::size_t>(slot) < points.size()
                    ? fromAnsi(points[static_cast<std::size_t>(slot)].Label)
                    : QString());
    return out;
}

int THistoryChart::barSlots() const {
    const auto [first, end] = slotsInView();
    return end - first;
}

// True after any pan or zoom away from the page start, not only after a rubber-band zoom.
bool THistoryChart::isZoomed() const {
    return m_moved;
}

QList<QRectF> THistoryChart::markRects() const {
    QList<QRectF> out;
    for (const Mark& m : markLayout())
        out << m.box;
    return out;
}

// The margins follow the size, so an 800 px wide chart gets 16 px on each side. The bottom margin
// also holds the foot line and the widest upright label.
void THistoryChart::updateMargins() {
    const QFontMetrics fm(chartFont());
    const int w = width(), h = height();
    // Left and right 2 %, bottom 1 % of the chart, a line for the foot and room
    // for the day labels.
    chart()->setMargins(QMargins(w * 2 / 100, 4, w * 2 / 100, h / 100 + fm.height() + 8 + m_labelRoom));
}

// The margins are shares of the size, so they are set again on every resize.
void THistoryChart::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    updateMargins();
}

void THistoryChart::drawForeground(QPainter* painter, const QRectF& rect) {
    QChartView::drawForeground(painter, rect);
    painter->save();
    painter->setFont(chartFont());
    const QFontMetricsF fm(painter->font());
    const QRectF plot = chart()->plotArea();
    painter->setPen(TextColor());

    // Day labels under the bars, read upwards, ending just below the plot.
    const auto& points = m_series.Points();
    const auto [first, end] = slotsInView();
    for (int slot = first; slot < end && static_cast<std::size_t>(slot) < points.size(); ++slot) {
        const QString label = fromAnsi(points[static_cast<std::size_t>(slot)].Label);
        const double x = chart()->mapToPosition(QPointF(slotX(slot), 0), m_bars).x();
        const double w = fm.horizontalAdvance(label);
        painter->save();
        // Turned by -90°, the text rectangle lies below the anchor. Right alignment puts the
        // label's end 3 px under the plot at the bar's centre, and the text reads upwards.
        painter->translate(x, plot.bottom() + 3);
        painter->rotate(-90);
        painter->drawText(QRectF(-w - 1, -fm.height() / 2, w + 1, fm.height()),
                          Qt::AlignRight | Qt::AlignVCenter, label);
        painter->restore();
    }

    // Value marks above the bars, without arrows.
    for (const Mark& m : markLayout()) {
        if (!m.rotated) {
            painter->drawText(m.box, Qt::AlignCenter, m.text);
            continue;
        }
        painter->save();
        painter->translate(m.box.center());
        painter->rotate(-90);
        // The box's width and height are swapped in the turned frame, so the text runs along the
        // tall side.
        painter->drawText(QRectF(-m.box.height() / 2, -m.box.width() / 2, m.box.height(), m.box.width()),
                          Qt::AlignCenter, m.text);
        painter->restore();
    }

    // The foot line, centred at the bottom of the chart.
    painter->setPen(FootTextColor());
    const QRectF whole = chart()->geometry();
    // The foot sits on the bottom 1 % plus 2 px, within the bottom margin that updateMargins sets
    // aside for it.
    const QRectF foot(whole.left(), whole.bottom() - fm.height() - whole.height() / 100 - 2, whole.width(),
                      fm.height());
    painter->drawText(foot, Qt::AlignHCenter | Qt::AlignVCenter, m_footText);
    painter->restore();
}

// Left press starts a rubber-band selection and right press starts a pan. Other buttons go to
// QChartView.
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
        // Horizontal only: the bars follow the mouse sideways, through every day.
        const int dx = pos.x() - m_lastPan.x();
        m_lastPan = pos;
        const double plotWidth = chart()->plotArea().width();
        if (dx != 0 && plotWidth > 0) {
            chart()->setAnimationOptions(QChart::NoAnimation);
            m_moved = true;
            setView(m_viewFirst - dx * m_viewWidth / plotWidth, m_viewWidth);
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
            // Dragging to the left goes back to the page.
            goHome();
        } else if (area.width() > 3 && area.height() > 3) {
            chart()->setAnimationOptions(QChart::GridAxisAnimations);
            chart()->zoomIn(QRectF(mapToScene(area.topLeft()), mapToScene(area.bottomRight()))
                                .intersected(chart()->plotArea()));
            m_moved = m_zoomedIn = true;
            // The axis minimum is first - m_windowFirst - 0.5, so the view is read back from the
            // range zoomIn set. m_zoomedIn keeps setView and plotAreaChanged from replacing
            // zoomIn's value range.
            m_viewFirst = m_axisX->min() + 0.5 + m_windowFirst;
            m_viewWidth = m_axisX->max() - m_axisX->min();
            updateDescription();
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
