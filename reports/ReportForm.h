#pragma once

// The report viewer's main window: the history chart, a status bar with the
// number of history files and the report folder, a progress bar while a load
// runs, and the File, View and Help menus.
//
// Loads start through Timer1 (100 ms, one-shot) so that "Searching..." is painted
// first. While a refresh waits, a load runs or the chart prints, the window is
// busy and Refresh and Print do nothing.

#include "HistoryFolders.h"
#include "HistoryForm.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPrinter>
#include <QString>

#include <memory>
#include <string>

class QAction;
class QLabel;
class QProgressBar;
class QTimer;
class QFrame;

namespace orveld {
class TMyWebUpdate;
}

namespace orveld::reports {

// The chart's foot line while it is printed: when, and the two status panels' texts.
QString printedFootText(const QDateTime& when, const QString& filesPanel, const QString& folderPanel);

class TReportForm : public QMainWindow {
    Q_OBJECT

public:
    // firstParam: the first command-line parameter ("" when none).
    TReportForm(std::string firstParam, ReportEnvironment env, QWidget* parent = nullptr);
    ~TReportForm() override;

    static QString aboutText();
    static QString webPage();

    // Controls, named as the window's parts are known.
    QFrame* Bevel1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* Panel0 = nullptr;
    QLabel* Panel1 = nullptr;
    QWidget* MainPanel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QTimer* Timer1 = nullptr;
    QAction* OpenAction = nullptr;
    QAction* ExportAction = nullptr;
    QAction* ExitAction = nullptr;
    QAction* PrintAction = nullptr;
    QAction* RefreshAction = nullptr;
    QAction* WebPageAction = nullptr;
    QAction* CheckForUpdatesAction = nullptr;
    QAction* AboutAction = nullptr;
    // Keeps Qivlog in the Global Catalog and updates it on request.
    orveld::TMyWebUpdate* MyWebUpdate1 = nullptr;

    THistoryForm& HistoryForm() { return *m_history; }
    QPrinter& Printer() { return m_printer; }
    bool IsBusy() const;

    void Open1Click();
    // Saves the report as a PDF (every page), a PNG (the view) or a CSV file.
    void Export1Click();
    void Exit1Click();
    void Print1Click();
    void Refresh1Click();
    void WebPage1Click();
    void CheckForUpdates1Click();
    void About1Click();
    void Timer1Timer();
    void HistoryLoadProgress(THistory& Sender, const std::string& FileName, std::int32_t FileIndex,
                             std::int32_t LastFileIndex, std::int32_t EntryIndex,
                             std::int32_t LastEntryIndex);
    void UpdateStatus();
    void WMReportRequest(int WParam, int LParam);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void customEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormResize();
    void FormDestroy();
    void buildMenus();
    void createUpdateComponent();
    void buildStatusBar();
    void repaintStatusBar();
    // The application's standard error display.
    void showError(const QString& message);
    // Runs the print dialog for m_printer; false when cancelled or when there is none.
    bool choosePrinter();

    std::string m_firstParam;
    ReportEnvironment m_env;
    QPrinter m_printer;
    std::unique_ptr<THistoryForm> m_history;
    bool m_shown = false;
    // A state of its own: the status texts hold file and folder names, which may
    // contain anything, "..." included.
    bool m_busy = false;
};

} // namespace orveld::reports
