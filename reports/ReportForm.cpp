/*
 * The report viewer's main window: the constructor builds the central panel, update component,
 * menus and status bar, resolves the report folder from settings, and only then creates the
 * history form, whose chart enters the window on first show. A load runs Refresh1Click, then
 * Timer1, then Timer1Timer; during it HistoryLoadProgress drives the progress bar and panels, and
 * UpdateStatus writes them afterwards. m_busy is shared by refresh, load, export and print, so
 * none starts while another holds the window. Print swaps in the printed foot line and restores
 * the chart's own afterwards. The destructor saves the folder and deletes the chart before the
 * history. A second start's requests arrive through customEvent.
 */
#include "ReportForm.h"

#include "CoreLog.h"
#include "NativePath.h"
#include "ReportExport.h"
#include "ReportRequest.h"
#include "ReportSettings.h"
#include "TaskMessageDlg.h"
#include "UserRegistry.h"

#include "AnsiText.h"
#include "DialogService.h"
#include "HelpViewer.h"
#include "LocaleText.h"
#include "MyWebUpdate.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPrintDialog>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>

namespace orveld::reports {

namespace {

// The progress bar lies over this panel: FormResize places it at x 2 with width 100 - 6 = 94 px.
constexpr int Panel0Width = 100;
// FormShow makes the progress bar 2 px shorter than the status bar, so 19 gives a bar 17 px high
// at y 1.
constexpr int StatusBarHeight = 19;
// Used by webPage when the registry holds no usable WebPage value.
const char* const DefaultWebPage = "https://www.orveld.com/";
// Qivlog's identity in the Global Catalog.
const char* const QivlogGUID = "{8C3F5E21-6A47-4D9B-B2E0-7F14C9D3A865}";

// Returns null instead of throwing, with the reason on stderr. FormCreate still resolves the
// folder with a null registry, and FormDestroy then skips saving.
std::unique_ptr<UserRegistry> openRegistry() {
    try {
        return std::make_unique<UserRegistry>();
    } catch (const RegistryError& e) {
        std::fprintf(stderr, "qivlog: %s\n", e.what());
        return nullptr;
    }
}

} // namespace

// Date in the locale's short format, time in longTimeFormat, then both panels joined by ", ".
// Since the files panel starts with a space, the result reads "..., <date> <time>,  Files: 3,
// Folder: ...".
QString printedFootText(const QDateTime& when, const QString& filesPanel, const QString& folderPanel) {
    const QLocale locale;
    return QStringLiteral("QIV Log Report, Printed: ") + locale.toString(when.date(), QLocale::ShortFormat) +
           QLatin1Char(' ') + locale.toString(when.time(), longTimeFormat(locale)) + QStringLiteral(", ") +
           filesPanel + QStringLiteral(", ") + folderPanel;
}

// m_printer starts at screen resolution, and FormCreate turns it to landscape.
TReportForm::TReportForm(std::string firstParam, ReportEnvironment env, QWidget* parent)
    : QMainWindow(parent), m_firstParam(std::move(firstParam)), m_env(std::move(env)),
      m_printer(QPrinter::ScreenResolution) {
    setWindowTitle(QStringLiteral("Qivara (Qiv) Log Report"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    resize(608, 475);
    // Centres the 608x475 frame on the primary screen's free area; with no screen it stays where
    // the system puts it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    MainPanel = new QWidget(central);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    MainPanel->setAutoFillBackground(true);
    QPalette workspace = MainPanel->palette();
    // The panel around the chart is filled with the palette's Dark colour, a workspace background.
    workspace.setColor(QPalette::Window, workspace.color(QPalette::Dark));
    MainPanel->setPalette(workspace);
    auto* panelLayout = new QVBoxLayout(MainPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    Bevel1 = new QFrame(central);
    Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    Bevel1->setFixedHeight(2);
    // Stretch 1 gives MainPanel all free height; the bevel keeps its fixed 2 px.
    layout->addWidget(MainPanel, 1);
    layout->addWidget(Bevel1);
    setCentralWidget(central);

    // Must precede buildMenus, which reads MyWebUpdate1's updates root to decide whether Check for
    // Updates is shown.
    createUpdateComponent();
    buildMenus();
    buildStatusBar();

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TReportForm::Timer1Timer);

    FormCreate();
    // The history comes after the report folder is resolved, as the loads need it.
    m_history = std::make_unique<THistoryForm>();
    // The history form calls back here so the panels follow its changes.
    m_history->OnUpdateStatus = [this] { UpdateStatus(); };
    // Starts a load directly, not through Refresh1Click, so m_busy stays false until Timer1Timer
    // runs.
    Timer1->start();
}

TReportForm::~TReportForm() {
    // Stopped first so no load fires while the window is taken apart; FormDestroy then saves the
    // folder.
    Timer1->stop();
    FormDestroy();
    // The chart shows the history's series: it goes before the history does.
    delete m_history->Chart1;
    m_history->Chart1 = nullptr;
    m_history.reset();
}

void TReportForm::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    OpenAction = file->addAction(QStringLiteral("&Open..."), this, &TReportForm::Open1Click);
    OpenAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    ExportAction = file->addAction(QStringLiteral("&Export..."), this, &TReportForm::Export1Click);
    file->addSeparator();
    ExitAction = file->addAction(QStringLiteral("E&xit"), this, &TReportForm::Exit1Click);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    PrintAction = view->addAction(QStringLiteral("&Print..."), this, &TReportForm::Print1Click);
    PrintAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    view->addSeparator();
    RefreshAction = view->addAction(QStringLiteral("&Refresh"), this, &TReportForm::Refresh1Click);
    RefreshAction->setShortcut(QKeySequence(Qt::Key_F5));

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    WebPageAction = help->addAction(QStringLiteral("&Web Page..."), this, &TReportForm::WebPage1Click);
    CheckForUpdatesAction =
        help->addAction(QStringLiteral("Check for &Updates..."), this, &TReportForm::CheckForUpdates1Click);
    // Hidden when no update site is set, matching createUpdateComponent, which then neither
    // registers nor checks.
    CheckForUpdatesAction->setVisible(!MyWebUpdate1->UpdatesRoot().empty());
    help->addSeparator();
    AboutAction = help->addAction(QStringLiteral("&About"), this, &TReportForm::About1Click);
    AboutAction->setShortcut(QKeySequence(Qt::Key_F1));

    // Paging, zoom and scroll by keyboard: window-wide keys, not menu items.
    const struct {
        QList<QKeySequence> keys;
        // Each entry's action is copied into its QAction's handler, since this array ends with the
        // function.
        std::function<void(THistoryChart&)> act;
    } keys[] = {
        {{Qt::Key_PageUp}, [](THistoryChart& c) { c.SetPage(c.Page() - 1); }},
        {{Qt::Key_PageDown}, [](THistoryChart& c) { c.SetPage(c.Page() + 1); }},
        {{Qt::Key_Home}, [](THistoryChart& c) { c.SetPage(1); }},
        {{Qt::Key_End}, [](THistoryChart& c) { c.SetPage(c.PageCount()); }},
        {{Qt::Key_Plus}, [](THistoryChart& c) { c.ZoomIn(); }},
        {{Qt::Key_Minus}, [](THistoryChart& c) { c.ZoomOut(); }},
        {{Qt::Key_Left}, [](THistoryChart& c) { c.Pan(-1); }},
        {{Qt::Key_Right}, [](THistoryChart& c) { c.Pan(1); }},
        {{Qt::Key_0}, [](THistoryChart& c) { c.ResetView(); }},
    };
    for (const auto& k : keys) {
        auto* action = new QAction(this);
        action->setShortcuts(k.keys);
        connect(action, &QAction::triggered, this, [this, act = k.act] {
            // Keys may arrive before the history or its chart exists, or after the chart is
            // deleted; they are ignored then.
            if (THistoryChart* chart = m_history ? m_history->Chart1 : nullptr)
                act(*chart);
        });
        addAction(action);
    }
}

void TReportForm::createUpdateComponent() {
    // As every application of the maker: loading registers Qivlog in the catalog,
    // so the update console lists it.
    MyWebUpdate1 = new orveld::TMyWebUpdate(this);
    // Without an update site the system's package manager updates Qivlog: it
    // neither registers nor offers to check itself.
    const std::string root = orveld::OwnUpdatesRoot();
    // All settings go in before Loaded(), which does the catalog registration, so UseGlobalCatalog
    // below decides whether it happens.
    MyWebUpdate1->SetUpdatesRoot(root);
    MyWebUpdate1->SetSetupParams("/SP- /SILENT");
    MyWebUpdate1->SetAutoContinue(true);
    MyWebUpdate1->SetAutoDelay(30000);
    // Only a build with its own update site uses the catalog.
    MyWebUpdate1->SetUseGlobalCatalog(!root.empty());
    MyWebUpdate1->SetWaitMutex("QIV_MUTEX_1");
    MyWebUpdate1->SetCheckGUID(QivlogGUID);
    MyWebUpdate1->Loaded();
    if (root.empty())
        MyWebUpdate1->SetUseGlobalCatalog(false); // an entry left by a build that had a site goes
}

void TReportForm::CheckForUpdates1Click() {
    // Normal mode before Execute, so the check is one the user asked for.
    MyWebUpdate1->SetCheckMode(orveld::cmNormal);
    MyWebUpdate1->Execute();
}

void TReportForm::buildStatusBar() {
    StatusBar1 = statusBar();
    StatusBar1->setFixedHeight(StatusBarHeight);
    // Removes the status bar's item borders; the two labels draw their own sunken frames.
    StatusBar1->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
    Panel0 = new QLabel(StatusBar1);
    Panel0->setFixedWidth(Panel0Width);
    Panel0->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1 = new QLabel(StatusBar1);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // A minimum of 1 lets a long folder name be cut off instead of forcing the window wider.
    Panel1->setMinimumWidth(1);
    // Plain text, as file and folder names in this panel are not markup.
    Panel1->setTextFormat(Qt::PlainText);
    StatusBar1->addWidget(Panel0);
    StatusBar1->addWidget(Panel1, 1);
    StatusBar1->setContentsMargins(0, 0, 0, 0);
    StatusBar1->layout()->setContentsMargins(0, 0, 0, 0);

    // Parented to the window and hidden for now; FormShow moves it into the status bar once that
    // has its size.
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();
}

void TReportForm::FormCreate() {
    // Landscape is the printer's starting orientation; the print dialog may change it.
    m_printer.setPageOrientation(QPageLayout::Landscape);
    // The folder is resolved whatever the printer said above.
    std::unique_ptr<UserRegistry> registry = openRegistry();
    // LoadSettings accepts a null registry, the case where openRegistry failed.
    ReportFolder = LoadSettings(registry.get(), m_firstParam, m_env);
}

void TReportForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // showEvent repeats on every show and restore; m_shown makes FormShow run once.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TReportForm::FormShow() {
    // When the history file was migrated, the folder becomes the default one from the environment.
    if (MigrateHistoryFile(m_env))
        ReportFolder = GetDefaultReportFolder(m_env);
    m_history->History.OnLoadProgress = [this](THistory& sender, const std::string& fileName,
                                               std::int32_t fileIndex, std::int32_t lastFileIndex,
                                               std::int32_t entryIndex, std::int32_t lastEntryIndex) {
        HistoryLoadProgress(sender, fileName, fileIndex, lastFileIndex, entryIndex, lastEntryIndex);
    };
    // The chart joins the window here, not in the constructor, after the folder and the progress
    // hook are set.
    MainPanel->layout()->addWidget(m_history->Chart1);
    m_history->Chart1->show();
    ProgressBar1->setParent(StatusBar1);
    // Keeps the bar's x (FormResize sets it) and puts it 1 px below the status bar's top.
    ProgressBar1->move(ProgressBar1->x(), 1);
    ProgressBar1->setFixedHeight(StatusBar1->height() - 2);
    FormResize();
    // The first load of the window, through the busy flag and timer.
    Refresh1Click();
}

void TReportForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Before the first show the bar is not yet in the status bar, so placing it would use the
    // wrong parent.
    if (m_shown)
        FormResize();
}

void TReportForm::FormResize() {
    ProgressBar1->setGeometry(2, ProgressBar1->y(), Panel0Width - 6, ProgressBar1->height());
    // Raised so it draws over Panel0, which shares its space.
    ProgressBar1->raise();
}

void TReportForm::FormDestroy() {
    std::unique_ptr<UserRegistry> registry = openRegistry();
    // Without a registry nothing is saved.
    if (!registry)
        return;
    try {
        SaveSettings(*registry, ReportFolder, m_firstParam);
    } catch (const RegistryError& e) {
        // Reported, not thrown: this runs from the destructor.
        std::fprintf(stderr, "qivlog: %s\n", e.what());
    }
}

bool TReportForm::IsBusy() const {
    return m_busy;
}

void TReportForm::repaintStatusBar() {
    // Painted at once, because the load and print hold the event loop and queued paints would
    // wait.
    StatusBar1->repaint();
}

void TReportForm::showError(const QString& message) {
    MessageRequest request;
    request.parent = this;
    request.icon = QMessageBox::Critical;
    request.caption = QApplication::applicationName();
    request.text = message;
    // Plain text keeps characters such as "<" in names from being read as markup.
    request.textFormat = Qt::PlainText; // names of files and folders are not markup
    DialogService::current().showMessage(request);
}

bool TReportForm::choosePrinter() {
#if QT_CONFIG(printdialog)
    // With printing built in but no dialog available, this falls through to the error like a build
    // without it.
    if (DialogService::current().printDialogAvailable()) {
        QPrintDialog dialog(&m_printer, this);
        return DialogService::current().execDialog(dialog) == QDialog::Accepted;
    }
#endif
    showError(QStringLiteral("No printer is available."));
    return false;
}

void TReportForm::Refresh1Click() {
    if (IsBusy())
        return;
    // Busy from the click on, so a second Refresh, an Export or a Print before the timer fires
    // does nothing.
    m_busy = true;
    Panel1->setText(QStringLiteral("Searching..."));
    Timer1->start();
}

void TReportForm::Timer1Timer() {
    // Stopping it first makes the repeating timer act as one-shot: each start gives one load.
    Timer1->stop();
    m_busy = true;
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    QString error;
    try {
        m_history->ReloadHistory();
        m_history->UpdateTitle();
    } catch (const std::exception& e) {
        error = fromAnsi(e.what());
    }
    ProgressBar1->hide();
    // Cleared before any message, so the window is usable again once the dialog closes.
    m_busy = false;
    if (!error.isEmpty()) {
        // On error the panels are rewritten so "Parsing ..." does not stay.
        UpdateStatus();
        showError(error);
        return;
    }
    const auto& failures = m_history->History.LoadFailures();
    if (!failures.empty()) {
        // Two failures give "2 history files could not be read:" followed by one "path: reason"
        // line per file.
        QString message = failures.size() == 1
                              ? QStringLiteral("A history file could not be read:")
                              : QStringLiteral("%1 history files could not be read:").arg(failures.size());
        for (const auto& f : failures)
            message += QStringLiteral("\n%1: %2").arg(pathText(f.FileName), fromAnsi(f.Message));
        showError(message);
    }
}

void TReportForm::HistoryLoadProgress(THistory&, const std::string& FileName, std::int32_t FileIndex,
                                      std::int32_t LastFileIndex, std::int32_t EntryIndex, std::int32_t) {
    // Only a file's first entry reports, so the bar moves once per file, not per entry.
    if (EntryIndex != 0)
        return;
    // A bar whose maximum is 0 would turn into a busy indicator, and one that is
    // given a position past its maximum ignores it: files without history raise
    // FileIndex beyond LastFileIndex, so the position stops at the end instead.
    ProgressBar1->setMaximum(std::max(LastFileIndex, 1));
    // With LastFileIndex 0 the maximum is 1; with FileIndex 3 and LastFileIndex 2 the value is
    // clamped to 2.
    ProgressBar1->setValue(std::clamp(FileIndex, 0, ProgressBar1->maximum()));
    // The old file count is cleared, as it is stale while files are parsed.
    Panel0->clear();
    Panel1->setText(QStringLiteral("Parsing %1...").arg(pathText(FileName)));
    repaintStatusBar();
}

void TReportForm::UpdateStatus() {
    Panel0->setText(QStringLiteral(" Files: ") + QString::number(m_history->History.FileCount));
    const auto& failures = m_history->History.LoadFailures();
    QString unread;
    if (!failures.empty()) {
        QStringList names;
        for (const auto& f : failures)
            names << pathText(f.FileName.substr(f.FileName.rfind('/') + 1));
        unread = QStringLiteral(" (not read: %1)").arg(names.join(QStringLiteral(", ")));
    }
    Panel1->setText(QStringLiteral("Folder: ") + pathText(ReportFolder) + unread);
}

void TReportForm::Open1Click() {
    FileDialogRequest request;
    request.parent = this;
    request.folder = true;
    request.title = QCoreApplication::translate("Qivlog", "Current folder:");
    request.directory = pathText(ReportFolder);
    const QString folder = DialogService::current().chooseFile(request);
    // An empty result is a cancel; the folder stays as it was.
    if (folder.isEmpty())
        return;
    ReportFolder = nativePath(folder);
    Refresh1Click();
}

void TReportForm::Export1Click() {
    if (IsBusy())
        return;
    FileDialogRequest request;
    request.parent = this;
    request.mode = QFileDialog::AcceptSave;
    request.title = QStringLiteral("Export Report");
    request.filter =
        QStringLiteral("PDF Document (*.pdf);;PNG Picture (*.png);;Comma-separated Values (*.csv)");
    request.defaultSuffix = QStringLiteral("pdf");
    request.confirmOverwrite = true;
    const QString file = DialogService::current().chooseFile(request);
    if (file.isEmpty())
        return;
    // As the command line does: every page into a PDF, the view into a picture.
    THistoryChart* chart = m_history->Chart1;
    // Writing a PDF pages the chart through every page, so the page on screen is saved here and
    // set back after.
    const int page = chart->Page();
    const bool pages = file.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive);
    QString error;
    try {
        // No page given: a PDF gets every page, a PNG the view as it is; the panels' texts become
        // the foot line.
        WriteReport(*m_history, file, std::nullopt, Panel0->text(), Panel1->text());
    } catch (const std::exception& e) {
        error = fromAnsi(e.what());
    }
    // Restored even when writing failed partway.
    if (pages)
        chart->SetPage(page);
    if (!error.isEmpty())
        showError(error);
}

void TReportForm::Exit1Click() {
    close();
}

void TReportForm::Print1Click() {
    if (IsBusy())
        return;
    // Saved before the dialog: it builds the foot line and is put back after "Printing..."
    // replaces it.
    const QString s = Panel1->text();
    if (!choosePrinter())
        return;
    THistoryChart* chart = m_history->Chart1;
    const QString footText = chart->FootText();
    const QColor footColor = chart->FootColor();
    // The printed foot line in the title colour; the chart's own text and colour are saved above
    // to restore after.
    chart->SetFootText(printedFootText(QDateTime::currentDateTime(), Panel0->text(), s));
    chart->SetFootColor(THistoryChart::TitleColor);
    Panel1->setText(QStringLiteral("Printing..."));
    m_busy = true;
    repaintStatusBar();

    QString error;
    try {
        // The user's orientation from the dialog is kept, printing forced to landscape, and the
        // orientation restored whether or not printing throws.
        const QPageLayout::Orientation orientation = m_printer.pageLayout().orientation();
        m_printer.setPageOrientation(QPageLayout::Landscape);
        try {
            m_history->PrintChart(m_printer);
        } catch (...) {
            m_printer.setPageOrientation(orientation);
            throw;
        }
        m_printer.setPageOrientation(orientation);
    } catch (const std::exception& e) {
        error = fromAnsi(e.what());
    }
    m_busy = false;
    // Panel and foot line are restored on success and failure alike, before any error shows.
    Panel1->setText(s);
    chart->SetFootText(footText);
    chart->SetFootColor(footColor);
    if (!error.isEmpty())
        showError(error);
}

QString TReportForm::webPage() {
    try {
        UserRegistry registry;
        // Used only when present, of string type and not empty; anything else falls back to the
        // default page.
        if (auto v = registry.readValue(QivKey, "WebPage"); v && v->type == REG_SZ && !v->data.empty())
            return fromAnsi(v->data);
    } catch (const RegistryError& e) {
        // The maker's page then.
        CoreLogWarning("orveld.reports", std::string("Cannot read the web page: ") + e.what());
    }
    return QString::fromLatin1(DefaultWebPage);
}

void TReportForm::WebPage1Click() {
    // Without a browser the address shows in a message, to be copied.
    OpenWebAddress(this, QUrl(webPage()));
}

QString TReportForm::aboutText() {
    return QStringLiteral("Qiv Reports shows the disk space that Qivara cleanups freed, day by day, "
                          "for every computer whose history file is in the report folder.\n\n"
                          "Copyright (C) ORVELD. All rights reserved. This program is licensed to you "
                          "under the terms of the Qivara licence agreement.");
}

void TReportForm::About1Click() {
    // The texts are converted to the dialog's narrow strings.
    TaskMessageDlg("About", toAnsi(windowTitle()), toAnsi(aboutText()), TD_INFORMATION_ICON, TDCBF_OK_BUTTON);
}

void TReportForm::WMReportRequest(int WParam, int LParam) {
    // WParam and LParam act independently: one request may both bring the window forward and
    // refresh it; other values do nothing.
    if (WParam == 1) {
        // Restored to the state it had before it was minimized, maximized included.
        if (isMinimized())
            setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        raise();
        activateWindow();
    }
    if (LParam == 1)
        Refresh1Click();
}

void TReportForm::keyPressEvent(QKeyEvent* event) {
    // "+" and "-" by the character typed, wherever the keyboard puts them (with
    // Shift, on the keypad): the shortcuts above see only some of these.
    THistoryChart* chart = m_history ? m_history->Chart1 : nullptr;
    if (chart && event->text() == QStringLiteral("+")) {
        chart->ZoomIn();
        return;
    }
    if (chart && event->text() == QStringLiteral("-")) {
        chart->ZoomOut();
        return;
    }
    // Every other key goes to the default handling, which fires the shortcuts.
    QMainWindow::keyPressEvent(event);
}

void TReportForm::customEvent(QEvent* event) {
    // Requests from a second start of the viewer, posted by ReportRequestServer, are unpacked into
    // WMReportRequest; other custom events go to the base class.
    if (event->type() == ReportRequestEvent::EventType) {
        const auto* request = static_cast<ReportRequestEvent*>(event);
        WMReportRequest(request->WParam, request->LParam);
        return;
    }
    QMainWindow::customEvent(event);
}

} // namespace orveld::reports
