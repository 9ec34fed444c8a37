#include "HistoryForm.h"

#include "AnsiText.h"
#include "FreedSize.h"

#include <QChart>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QGraphicsLayout>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>

#include <cmath>
#include <stdexcept>

namespace orveld::reports {

namespace {

// The separator as 8-bit text. Some locales use one that Windows-1252 lacks (French
// groups digits with a narrow no-break space): a space becomes the no-break space,
// anything else the given stand-in, never a '?' inside the number.
std::string ansiSeparator(const QString& separator, const char* standIn) {
    std::string ansi = toAnsi(separator);
    if (fromAnsi(ansi) == separator)
        return ansi;
    if (separator.size() == 1 && separator.at(0).category() == QChar::Separator_Space)
        return "\xA0";
    return standIn;
}

} // namespace

NumberFormat userNumberFormat() {
    const QLocale locale;
    NumberFormat fmt;
    fmt.ThousandSeparator = ansiSeparator(locale.groupSeparator(), ",");
    fmt.DecimalSeparator = ansiSeparator(locale.decimalPoint(), ".");
    return fmt;
}

THistoryForm::THistoryForm(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("History Details"));
    History.Series1.DayLabel = [](double day) {
        const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(std::trunc(day)));
        return toAnsi(QLocale().toString(date, QLocale::ShortFormat));
    };
    History.OnLoadDone = [this] {
        UpdateTitle();
        ShowLastPage();
        if (OnUpdateStatus)
            OnUpdateStatus();
    };
    Chart1 = new THistoryChart(History.Series1, this);
    Chart1->MarkText = [](double megabytes) {
        return fromAnsi(formatGrouped(megabytes, 0, userNumberFormat()));
    };
    Chart1->FreedText = [this](long double bytes) { return FormatFreedSize(bytes); };
    resize(600, 400);
    Chart1->resize(size());
}

QString THistoryForm::FormatFreedSize(long double bytes) const {
    return fromAnsi(reports::FormatFreedSize(bytes, userNumberFormat()));
}

void THistoryForm::UpdateTitle() {
    Chart1->SetTitle(fromAnsi(HistoryTitleText(TotalFreed(), userNumberFormat())));
}

void THistoryForm::ShowLastPage() {
    Chart1->SetPage(History.Series1.LastPage());
}

namespace {

// Paper is the light report whatever the desktop's colours; the window gets its
// own look back afterwards, also after a failure.
class PaperLook {
public:
    explicit PaperLook(THistoryChart& chart) : m_chart(chart), m_was(chart.Paper()) { chart.SetPaper(true); }
    ~PaperLook() { m_chart.SetPaper(m_was); }
    PaperLook(const PaperLook&) = delete;
    PaperLook& operator=(const PaperLook&) = delete;

private:
    THistoryChart& m_chart;
    bool m_was;
};

} // namespace

QPixmap THistoryForm::ChartPicture() {
    const PaperLook paper(*Chart1);
    return Chart1->grab();
}

void THistoryForm::PrintChart(QPagedPaintDevice& device, int firstPage, int lastPage) {
    const PaperLook paper(*Chart1);
    QPainter painter;
    if (!painter.begin(&device)) {
        // Printing into a file: say which file and why, as the system words it.
        if (const auto* printer = dynamic_cast<const QPrinter*>(&device);
            printer && !printer->outputFileName().isEmpty()) {
            QFile probe(printer->outputFileName());
            const bool existed = probe.exists();
            if (!probe.open(QIODevice::WriteOnly | QIODevice::Append))
                throw std::runtime_error(
                    toAnsi(QStringLiteral("Cannot write %1: %2").arg(probe.fileName(), probe.errorString())));
            probe.close();
            if (!existed)
                probe.remove();
        }
        throw std::runtime_error("The printer could not be started.");
    }
    for (int page = firstPage; page <= lastPage; ++page) {
        if (page > 0) {
            if (page > firstPage && !device.newPage())
                throw std::runtime_error("The chart could not be printed.");
            Chart1->SetPage(page);
        }
        // Texts changed since the last layout (title, day labels, the foot) are
        // laid out when the chart's posted layout request runs; a print right
        // after a load must not get there first.
        QCoreApplication::sendPostedEvents();
        if (QGraphicsLayout* layout = Chart1->chart()->layout())
            layout->activate();
        const QRect sheet = painter.viewport();
        const int mx = sheet.width() * 15 / 100;
        const int my = sheet.height() * 15 / 100;
        const QRect target = sheet.adjusted(mx, my, -mx, -my);
        // render() keeps the aspect ratio of the chart as it is on screen.
        Chart1->render(&painter, QRectF(target), Chart1->viewport()->rect(), Qt::KeepAspectRatio);
    }
    if (!painter.end())
        throw std::runtime_error("The chart could not be printed.");
}

} // namespace orveld::reports
