/*
 * Writes the history report to a file whose name ending picks PDF, PNG or CSV. WriteReport draws
 * from an already loaded history form. ExportReport serves a run without a window: it sets the
 * report folder, loads the history, checks the page, then writes. Failures travel as
 * std::runtime_error with 8-bit text. ExportReport turns any std::exception into one line on err
 * and returns 1, or returns 0 on success.
 */
#include "ReportExport.h"

#include "AnsiText.h"
#include "CoreLog.h"
#include "CsvReport.h"
#include "HistoryForm.h"
#include "NativePath.h"
#include "ReportForm.h"
#include "ReportSettings.h"
#include "UserRegistry.h"

#include <QBuffer>
#include <QChart>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QPdfWriter>
#include <QPixmap>
#include <QPrinter>
#include <QSaveFile>
#include <QTextStream>

#include <memory>
#include <stdexcept>
#include <sys/stat.h>

namespace orveld::reports {

namespace {

enum class Format { Pdf, Png, Csv };

// The ending is matched ignoring case, so "Report.PDF" counts as PDF. A name like "report.txt"
// gives nullopt.
std::optional<Format> formatOf(const QString& file) {
    if (file.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        return Format::Pdf;
    if (file.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        return Format::Png;
    if (file.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        return Format::Csv;
    return std::nullopt;
}

Format requireFormat(const QString& file) {
    if (const std::optional<Format> format = formatOf(file))
        return *format;
    throw std::runtime_error(
        toAnsi(QStringLiteral("Cannot export to %1: the name must end in .pdf, .png or .csv.").arg(file)));
}

// Any stat failure counts as false, so a missing path and a plain file both count as "not a
// folder".
bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

[[noreturn]] void cannotWrite(const QSaveFile& out) {
    throw std::runtime_error(
        toAnsi(QStringLiteral("Cannot write %1: %2").arg(out.fileName(), out.errorString())));
}

// QSaveFile writes to a temporary file and only replaces the target on commit. A failed or short
// write therefore leaves any existing file unchanged.
void writeWhole(const QString& file, const QByteArray& bytes) {
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        cannotWrite(out);
}

// Each failed file is named through pathText, so characters outside the 8-bit code page survive in
// the message.
void reportFailures(const THistory& history, QTextStream& err) {
    for (const auto& f : history.LoadFailures())
        err << QStringLiteral("qivlog: %1 not read: %2\n").arg(pathText(f.FileName), fromAnsi(f.Message));
}

// Pages count from 1, and no page always passes. For example, with pages = 3, page 4 throws "There
// is no page 4: the report has 3."
void requirePage(std::optional<int> page, int pages) {
    if (page && (*page < 1 || *page > pages))
        throw std::runtime_error(
            toAnsi(QStringLiteral("There is no page %1: the report has %2.").arg(*page).arg(pages)));
}

} // namespace

// True for PDF and PNG. False for CSV and for names of no known format.
bool ExportDrawsChart(const QString& file) {
    const std::optional<Format> format = formatOf(file);
    return format && *format != Format::Csv;
}

void WriteReport(THistoryForm& history, const QString& file, std::optional<int> page,
                 const QString& filesPanel, const QString& folderPanel) {
    const Format format = requireFormat(file);
    THistoryChart& chart = *history.Chart1;
    // What leaves the program tells when and what it shows, not how to use the mouse.
    const QString footText = chart.FootText();
    const QColor footColor = chart.FootColor();
    // The foot is changed before the switch, so every format is written with the export foot in
    // place.
    chart.SetFootText(printedFootText(QDateTime::currentDateTime(), filesPanel, folderPanel));
    chart.SetFootColor(THistoryChart::TitleColor);
    // Runs on both paths: the catch below restores and rethrows, so the window's foot text and
    // colour survive a failed write.
    const auto restore = [&] {
        chart.SetFootText(footText);
        chart.SetFootColor(footColor);
    };
    try {
        switch (format) {
        case Format::Csv:
            // CSV takes only the series, so the foot change has no effect on it.
            writeWhole(file, QByteArray::fromStdString(CsvReport(history.Series1())));
            break;
        case Format::Png: {
            const QPixmap pixmap = history.ChartPicture();
            // The PNG is encoded into memory first, so a failed encode never touches the target
            // file.
            QByteArray bytes;
            {
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                if (!pixmap.save(&buffer, "PNG"))
                    throw std::runtime_error("The chart could not be drawn.");
            }
            writeWhole(file, bytes);
            break;
        }
        case Format::Pdf: {
            // Written through a file of our own, so that a failure names the file and
            // the reason, as for the other formats; laid out as the printer would be.
            QSaveFile out(file);
            if (!out.open(QIODevice::WriteOnly))
                cannotWrite(out);
            QPdfWriter pdf(&out);
            // Resolution and page layout come from a screen-resolution printer, so the PDF pages
            // match what printing lays out, turned to landscape.
            pdf.setResolution(QPrinter(QPrinter::ScreenResolution).resolution());
            pdf.setPageLayout(QPrinter(QPrinter::ScreenResolution).pageLayout());
            pdf.setPageOrientation(QPageLayout::Landscape);
            // With a page given, only that page is printed, from page to page. Without one, the
            // range runs from 1 to PageCount, for example 1 to 3 for a three-page report.
            history.PrintChart(pdf, page.value_or(1), page.value_or(chart.PageCount()));
            if (!out.commit())
                cannotWrite(out);
            break;
        }
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

int ExportReport(const QString& file, const std::optional<std::string>& folder, const ReportEnvironment& env,
                 QTextStream& err, std::optional<int> page) {
    try {
        const Format format = requireFormat(file); // before a long load
        if (folder) {
            if (!isDirectory(*folder))
                throw std::runtime_error(
                    toAnsi(QStringLiteral("The folder %1 does not exist.").arg(pathText(*folder))));
            // The folder is stored in the shared ReportFolder before any history is loaded.
            ReportFolder = *folder;
        } else {
            // When the store cannot be opened, a null registry goes to LoadSettings after the
            // warning.
            std::unique_ptr<UserRegistry> registry;
            try {
                registry = std::make_unique<UserRegistry>();
            } catch (const RegistryError& e) {
                // The default folder then, as in the window.
                CoreLogWarning("orveld.reports", std::string("Cannot open the store: ") + e.what());
            }
            ReportFolder = LoadSettings(registry.get(), "", env);
        }

        if (format == Format::Csv) {
            // The table is the series alone: no chart, no window, no application.
            THistory history;
            history.ReloadHistory();
            reportFailures(history, err);
            // The page is only checked here: an out-of-range page fails, but the CSV always holds
            // the whole series.
            requirePage(page, history.Series1.PageCount());
            writeWhole(file, QByteArray::fromStdString(CsvReport(history.Series1)));
            return 0;
        }

        THistoryForm history;
        // Laid out as on screen, without a window appearing.
        history.setAttribute(Qt::WA_DontShowOnScreen);
        history.resize(ScreenChartWidth, ScreenChartHeight);
        history.Chart1->setGeometry(0, 0, ScreenChartWidth, ScreenChartHeight);
        history.show();
        history.ReloadHistory();
        reportFailures(history.History, err);
        requirePage(page, history.Chart1->PageCount());
        // The page is set before the events run, so the layout below is done for that page.
        if (page)
            history.Chart1->SetPage(*page);
        // Let the chart lay itself out at its size before it is drawn.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        // The foot panels give the number of files read and the folder they came from.
        WriteReport(history, file, page,
                    QStringLiteral(" Files: ") + QString::number(history.History.FileCount),
                    QStringLiteral("Folder: ") + pathText(ReportFolder));
        return 0;
    } catch (const std::exception& e) {
        err << QStringLiteral("qivlog: ") << fromAnsi(e.what()) << '\n';
        return 1;
    }
}

} // namespace orveld::reports
