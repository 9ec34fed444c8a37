#include "ManagerDlg.h"

#include "AboutDlg.h"
#include "AnsiText.h"
#include "CheckDlg.h"
#include "ConsoleImages.h"
#include "DateTime.h"
#include "DialogService.h"
#include "EventWait.h"
#include "FileVersionInfo.h"
#include "FormFont.h"
#include "HelpViewer.h"
#include "IndexDlg.h"
#include "InstallWebUpdate.h"
#include "LinkLabel.h"
#include "LocaleText.h"
#include "MyWebUpdate.h"
#include "ProductPass.h"
#include "Sound.h"
#include "WebAddress.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTime>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

#include <optional>

using orveld::fromAnsi;
using orveld::TAppData;

const int TMainForm::WM_LISTPRODUCTS = QEvent::User + 0x401;
const int TMainForm::WM_CHECKPRODUCT = QEvent::User + 0x402;
const int TMainForm::WM_INSTALLPRODUCT = QEvent::User + 0x403;

namespace {

// A message posted to the main window, with its two parameters.
class TMessageEvent : public QEvent {
public:
    TMessageEvent(int type, int wParam, int lParam)
        : QEvent(QEvent::Type(type)), WParam(wParam), LParam(lParam) {}
    const int WParam;
    const int LParam;
};

QString noInternetHint() {
    return QStringLiteral("It appears that there is no active Internet connection available right now.");
}
// The catalog stays silent towards the user; what goes wrong with it is logged.
Q_LOGGING_CATEGORY(lcConsole, "orveld.console")

const int ColumnCount = 8;
const int SizeColumn = 3;
const int NormalWidths[ColumnCount] = {25, 220, 80, 60, 0, 0, 0, 0};
const int AdvancedWidths[4] = {120, 60, 260, 240}; // columns 4 to 7

QString offlineHint() {
    return QStringLiteral("To check for online updates while in Offline mode, click the button bellow.");
}

// Keeps a menu item (or button) in step with the action it stands for.
void mirror(QAction* item, QAction* action) {
    const auto sync = [item, action] {
        QString text = action->text();
        if (!action->shortcut().isEmpty())
            text += u'\t' + action->shortcut().toString(QKeySequence::NativeText);
        item->setText(text);
        item->setIcon(action->icon());
        item->setEnabled(action->isEnabled());
    };
    sync();
    QObject::connect(action, &QAction::changed, item, sync);
    QObject::connect(item, &QAction::triggered, action, [action] { action->trigger(); });
}

void bindButton(QPushButton* button, QAction* action, bool defaultWhenEnabled) {
    const auto sync = [button, action, defaultWhenEnabled] {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
        if (defaultWhenEnabled)
            button->setDefault(action->isEnabled());
    };
    sync();
    QObject::connect(action, &QAction::changed, button, sync);
    QObject::connect(button, &QPushButton::clicked, action, [action] { action->trigger(); });
}

} // namespace

// --- TProductRow -----------------------------------------------------------------------

TProductRow::TProductRow(TMainForm* form) : m_form(form) {
    setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
}

TProductRow::~TProductRow() {
    if (m_form && m_data)
        m_form->ListView1Deletion(this);
}

void TProductRow::SetData(std::unique_ptr<TAppData> data) {
    m_data = std::move(data);
}

void TProductRow::SetImageIndex(int index) {
    m_imageIndex = index;
    setIcon(0,
            m_form && index >= 0 && index < m_form->ImageList1.size() ? m_form->ImageList1[index] : QIcon());
}

// --- TMainForm ------------------------------------------------------------------------

TMainForm::TMainForm(QStringList arguments, QWidget* parent)
    : QMainWindow(parent), m_arguments(std::move(arguments)) {
    ImageList1 = makeImageList();
    createControls();
    createActions();
    createProductMenu();
    createUpdateComponent();
    FormCreate();

    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(250);
    connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
    Timer1->start();
}

TMainForm::~TMainForm() {
    // The rows go first, while the window can still write their records back.
    deleteAllRows();
}

void TMainForm::createControls() {
    setFont(orveld::FormFont());
    // A dialog-like frame: system menu, minimise and help, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::WindowContextHelpButtonHint);
    resize(433, 329);
    setMinimumSize(433, 256);

    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    Image1 = new QLabel(central);
    Image1->setFixedSize(32, 32);
    Image1->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    Label1 =
        new QLabel(QStringLiteral("This management console allows you to check for and install application "
                                  "updates for many software products at once, automatically."),
                   central);
    Label1->setWordWrap(true);
    top->addWidget(Image1, 0, Qt::AlignTop);
    top->addWidget(Label1, 1);
    layout->addLayout(top);

    ListView1 = new QTreeWidget(central);
    ListView1->setColumnCount(ColumnCount);
    ListView1->setHeaderLabels({QString(), QStringLiteral("Product Name and Version"),
                                QStringLiteral("New Version"), QStringLiteral("Size"),
                                QStringLiteral("Last Checked"), QStringLiteral("Running"),
                                QStringLiteral("GUID"), QStringLiteral("Setup Name and Params")});
    ListView1->headerItem()->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSortingEnabled(false);
    ListView1->setIconSize(QSize(16, 16));
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* header = ListView1->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(0);
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (int i = 0; i < ColumnCount; ++i)
        header->resizeSection(i, NormalWidths[i]);
    // The selected row stays marked while another control has the focus.
    QPalette palette = ListView1->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    ListView1->setPalette(palette);
    layout->addWidget(ListView1, 1);

    GroupBox1 = new QGroupBox(QStringLiteral("Details"), central);
    auto* details = new QVBoxLayout(GroupBox1);
    details->setContentsMargins(8, 4, 8, 6);
    lblDetails = new orveld::TLinkLabel(GroupBox1);
    lblDetails->SetAutoSize(false);
    lblDetails->SetWordWrap(true);
    lblDetails->SetLockWidth(true);
    lblDetails->SetLinkColor(orveld::FormLinkColor());
    lblDetails->setMinimumHeight(56); // four lines: the setup wait's text
    lblDetails->OnLinkClick = [this](orveld::TLinkLabel*, QString URI, QString, QString) {
        lblDetailsLinkClick(URI);
    };
    ProgressBar1 = new QProgressBar(GroupBox1);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedHeight(14);
    ProgressBar1->hide();
    details->addWidget(lblDetails, 1);
    details->addWidget(ProgressBar1);
    layout->addWidget(GroupBox1);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    imgWorking = new QLabel(central);
    imgWorking->setFixedSize(16, 16);
    imgWorking->setPixmap(ImageList1[siWorking].pixmap(16, 16));
    imgWorking->hide();
    lblWorking = new QLabel(central);
    lblWorking->hide();
    lblCopyright = new QLabel(QStringLiteral("Copyright \u00a9 ORVELD"), central);
    lblCopyright->setEnabled(false);
    RefreshButton = new QPushButton(central);
    RefreshButton->setFixedSize(130, 25);
    InstallButton = new QPushButton(central);
    InstallButton->setFixedSize(130, 25);
    bottom->addWidget(imgWorking);
    bottom->addWidget(lblWorking);
    bottom->addWidget(lblCopyright);
    bottom->addStretch(1);
    bottom->addWidget(RefreshButton);
    bottom->addWidget(InstallButton);
    layout->addLayout(bottom);

    Timer2 = new QTimer(this);
    Timer2->setInterval(1000);
    connect(Timer2, &QTimer::timeout, this, &TMainForm::Timer2Timer);
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, &TMainForm::selectedRowChanged);
}

void TMainForm::createActions() {
    const auto make = [this](const QString& text, int image, const QKeySequence& shortcut) {
        auto* action = new QAction(ImageList1[image], text, this);
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        return action;
    };
    InstallUpdatesAction = make(QStringLiteral("Install all &Updates"), 3, QKeySequence(Qt::Key_F4));
    SetupInstallAction = make(QStringLiteral("&Install..."), 6, QKeySequence(Qt::CTRL | Qt::Key_I));
    SetupCheckAction = make(QStringLiteral("&Check..."), 7, QKeySequence(Qt::CTRL | Qt::Key_K));
    RefreshUpdatesAction = make(QStringLiteral("Check all &Products"), 11, QKeySequence(Qt::Key_F5));
    ViewHelpAction = make(QStringLiteral("&Help..."), 13, QKeySequence(Qt::Key_F1));
    AboutAction = make(QStringLiteral("&About"), 14, QKeySequence());
    ExitAction = make(QStringLiteral("&Exit"), 5, QKeySequence());
    CreateXmlAction = make(QStringLiteral("Create Index &Xml..."), 8, QKeySequence(Qt::Key_F2));
    connect(ExitAction, &QAction::triggered, this, &TMainForm::ExitActionExecute);
    connect(CreateXmlAction, &QAction::triggered, this, &TMainForm::CreateXmlActionExecute);
    connect(AboutAction, &QAction::triggered, this, &TMainForm::AboutActionExecute);
    connect(ViewHelpAction, &QAction::triggered, this, &TMainForm::ViewHelpActionExecute);
    connect(RefreshUpdatesAction, &QAction::triggered, this, &TMainForm::RefreshUpdatesActionExecute);
    connect(InstallUpdatesAction, &QAction::triggered, this, &TMainForm::InstallUpdatesActionExecute);
    connect(SetupCheckAction, &QAction::triggered, this, &TMainForm::SetupCheckActionExecute);
    connect(SetupInstallAction, &QAction::triggered, this, &TMainForm::SetupInstallActionExecute);

    bindButton(RefreshButton, RefreshUpdatesAction, false);
    bindButton(InstallButton, InstallUpdatesAction, true);
}

QAction* TMainForm::addMenuItem(QAction* action) {
    auto* item = new QAction(PopupMenu1);
    mirror(item, action);
    PopupMenu1->addAction(item);
    return item;
}

void TMainForm::createProductMenu() {
    PopupMenu1 = new QMenu(this);
    CheckAgain1 = addMenuItem(SetupCheckAction);
    InstallAgain1 = addMenuItem(SetupInstallAction);
    RefreshAll1 = addMenuItem(RefreshUpdatesAction);
    InstallallUpdates1 = addMenuItem(InstallUpdatesAction);
    N1 = PopupMenu1->addSeparator();
    ViewAdvanced1 = new QAction(QStringLiteral("Advanced &Mode"), PopupMenu1);
    ViewAdvanced1->setCheckable(true);
    // A group that allows "none" draws the item as a radio item that can be switched off.
    auto* group = new QActionGroup(PopupMenu1);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    group->addAction(ViewAdvanced1);
    PopupMenu1->addAction(ViewAdvanced1);
    connect(ViewAdvanced1, &QAction::triggered, this, [this] { ApplyAdvancedMode(); });
    N3 = PopupMenu1->addSeparator();
    Index1 = addMenuItem(CreateXmlAction);
    Help1 = addMenuItem(ViewHelpAction);
    About1 = addMenuItem(AboutAction);
    Exit1 = addMenuItem(ExitAction);

    connect(PopupMenu1, &QMenu::aboutToShow, this, &TMainForm::UpdateActions);
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(pos)); });
}

void TMainForm::createUpdateComponent() {
    // The console's own settings; loading registers the console in the catalog.
    MyWebUpdate1 = new orveld::TMyWebUpdate(this);
    MyWebUpdate1->SetAutoRestart(false);
    // Without an update site the system's package manager updates the console:
    // it neither registers nor checks itself.
    const std::string root = orveld::OwnUpdatesRoot();
    MyWebUpdate1->SetUpdatesRoot(root);
    MyWebUpdate1->SetHomePage(orveld::DefaultHomePage());
    MyWebUpdate1->SetSetupParams("/SP- /SILENT");
    MyWebUpdate1->SetUseGlobalCatalog(!root.empty());
    MyWebUpdate1->SetUseProxy(orveld::pmAuto);
    MyWebUpdate1->SetProxyPort(0);
    MyWebUpdate1->SetTurnOffMode(orveld::tmHidden);
    MyWebUpdate1->SetCheckGUID(std::string(orveld::QuorvmanGUID));
    MyWebUpdate1->OnExecuteWork = [this](QObject*, bool SetupDownload, std::int64_t Min, std::int64_t Max) {
        MyWebUpdate1ExecuteWork(SetupDownload, Min, Max);
    };
    // The console's own setup ends the console.
    MyWebUpdate1->Engine()->TerminateApplication = [this] { terminateApplication(); };
    MyWebUpdate1->Loaded();
    if (root.empty())
        MyWebUpdate1->SetUseGlobalCatalog(false); // an entry left by a build that had a site goes
}

void TMainForm::FormCreate() {
    setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(" Manager"));
    const QIcon appIcon = applicationIcon();
    setWindowIcon(appIcon);
    Image1->setPixmap(appIcon.pixmap(32, 32));
    NewIndexAtStart = IsSwitch(QStringLiteral("/new"));
    Offline = IsSwitch(QStringLiteral("/offline"));
    HideUpToDate = !Offline && !IsSwitch(QStringLiteral("/showall"));
    ViewAdvanced1->setVisible(IsSwitch(QStringLiteral("/advanced")));
    if (IsSwitch(QStringLiteral("/update"))) {
        m_showAtStart = false;
        SelfUpdateMode = true;
    }
    orveld::InstallHandCursor();
    lblDetails->SetCaption(QString());
    OwnGUID = QString::fromStdString(MyWebUpdate1->CheckGUID());
    // From here on the component never writes the catalog: it is re-targeted at
    // other products' entries.
    MyWebUpdate1->SetReadOnlyCatalog(true);
    MyWebUpdate1->SetUseGlobalCatalog(false);
    m_pass = std::make_unique<orveld::ProductPass>(*MyWebUpdate1, OwnGUID.toStdString());
    ApplyAdvancedMode();
}

bool TMainForm::IsSwitch(const QString& name) const {
    for (const auto& arg : m_arguments)
        if (arg.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

orveld::UserRegistry* TMainForm::store() {
    if (!m_store) {
        try {
            m_store = std::make_unique<orveld::UserRegistry>();
        } catch (const std::exception& e) {
            qCWarning(lcConsole).noquote() << "The catalog cannot be opened:" << e.what();
            return nullptr; // no catalog: an empty list; tried again next time
        }
    }
    return m_store.get();
}

int TMainForm::RowCount() const {
    return ListView1->topLevelItemCount();
}

TProductRow* TMainForm::Row(int index) const {
    return static_cast<TProductRow*>(ListView1->topLevelItem(index));
}

void TMainForm::RefillProductList() {
    UpdateCount = 0;
    ErrorCount = 0;
    deleteAllRows();
    auto* reg = store();
    if (!reg)
        return;
    // Rows are collected and added at once: one insertion and one layout for the
    // whole list.
    QList<QTreeWidgetItem*> rows;
    const int icon = Offline ? siOffline : siWaiting;
    const auto logError = [](const orveld::CatalogReadError& error) {
        qCWarning(lcConsole).noquote()
            << (error.GUID.empty() ? QStringLiteral("The catalog cannot be listed:")
                                   : QStringLiteral("Catalog entry left out:"))
            << QString::fromStdString(error.Message);
    };
    orveld::ReadCatalog(
        *reg,
        [&](std::unique_ptr<TAppData> record) {
            auto row = std::make_unique<TProductRow>(this);
            try {
                row->SetImageIndex(icon);
                FillRow(row.get(), std::move(record));
            } catch (...) {
                row->TakeData(); // freed without write-back
                throw;
            }
            rows.append(row.release());
        },
        logError);
    ListView1->addTopLevelItems(rows);
}

void TMainForm::deleteAllRows() {
    m_collectWriteBacks = true;
    ListView1->clear();
    m_collectWriteBacks = false;
    const auto pending = std::move(m_pendingWriteBacks);
    m_pendingWriteBacks.clear();
    std::vector<const TAppData*> records;
    for (const auto& record : pending)
        records.push_back(&record);
    writeBack(records);
}

void TMainForm::writeBack(const std::vector<const TAppData*>& records) {
    if (records.empty())
        return;
    auto* reg = store();
    if (!reg)
        return;
    try {
        orveld::WriteBackCatalogEntries(*reg, records);
    } catch (const std::exception& e) {
        // Dropped, not retried: another try would cost the same wait again.
        qCWarning(lcConsole).noquote()
            << "Catalog write-back of" << records.size() << "product(s) dropped:" << e.what();
    }
}

void TMainForm::FillRow(TProductRow* Row, std::unique_ptr<TAppData> Record) {
    if (Record.get() != Row->Data())
        Row->SetData(std::move(Record));
    FillRow(Row);
}

void TMainForm::FillRow(TProductRow* Row) {
    const TAppData* r = Row->Data();
    if (!r)
        return;
    using orveld::fromAnsi;
    Row->setText(0, QString());
    Row->setText(1, fromAnsi(r->Title) + u' ' + fromAnsi(r->Version));
    Row->setText(2, fromAnsi(r->NewVersion));
    Row->setText(3, r->SetupSize == 0 ? QString() : FormatSetupSize(*r));
    Row->setText(4, DateTimeText(r->LastCheck));
    Row->setText(5, r->PID != 0 ? QStringLiteral("Yes") : QStringLiteral("No"));
    Row->setText(6, fromAnsi(r->GUID));
    Row->setText(7, fromAnsi(r->SetupFile) + u' ' + fromAnsi(r->RunParams));
}

QString TMainForm::FormatSetupSize(const TAppData& Record) {
    const double s = Record.SetupSize;
    const QLocale locale;
    if (s < 1048576)
        return locale.toString(s / 1024, 'f', 0) + QStringLiteral(" kB");
    if (s < 1073741824)
        return locale.toString(s / 1048576, 'f', 1) + QStringLiteral(" MB");
    return locale.toString(s / 1073741824, 'f', 1) + QStringLiteral(" GB");
}

QString TMainForm::DateTimeText(double dateTime) {
    const auto split = orveld::SplitDateTime(dateTime);
    if (!split)
        return QString();
    const QDate date(split->Year, int(split->Month), int(split->Day));
    const QTime time(split->Hour, split->Minute, split->Second, split->Millisecond);
    const QLocale locale;
    QString text = locale.toString(date, QLocale::ShortFormat);
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
        text += u' ' + locale.toString(time, orveld::longTimeFormat(locale));
    return text;
}

bool TMainForm::AdvancedMode() const {
    return ViewAdvanced1->isChecked();
}

void TMainForm::ViewAdvanced1Click() {
    ViewAdvanced1->setChecked(!ViewAdvanced1->isChecked());
    ApplyAdvancedMode();
}

void TMainForm::ApplyAdvancedMode() {
    auto* header = ListView1->header();
    for (int i = 0; i < 4; ++i)
        header->resizeSection(4 + i, AdvancedMode() ? AdvancedWidths[i] : 0);
    UpdateActions();
}

void TMainForm::UpdateActions() {
    const bool working = IsWorking();
    const TProductRow* row = selectedRow();
    InstallUpdatesAction->setEnabled((UpdateCount != 0 && !working) || m_mainMode != mmIdle);
    SetupInstallAction->setEnabled(!working && row && row->ImageIndex() == siUpdate);
    SetupCheckAction->setEnabled(!working && row);
    RefreshUpdatesAction->setEnabled(!working);
    CreateXmlAction->setEnabled(!working);
    // Hidden, its shortcut (F2) does not work either.
    CreateXmlAction->setVisible(AdvancedMode());
    ViewHelpAction->setEnabled(true);
    AboutAction->setEnabled(true);
    ExitAction->setEnabled(true);
    const bool advanced = AdvancedMode();
    InstallallUpdates1->setVisible(advanced);
    RefreshAll1->setVisible(advanced);
    Index1->setVisible(advanced);
    Exit1->setVisible(advanced);
}

TProductRow* TMainForm::selectedRow() const {
    const auto selected = ListView1->selectedItems();
    return selected.isEmpty() ? nullptr : static_cast<TProductRow*>(selected.first());
}

void TMainForm::ListView1Deletion(TProductRow* Row) {
    auto record = Row->TakeData();
    if (!record)
        return;
    if (Installing == record.get())
        Installing = nullptr;
    if (m_collectWriteBacks)
        m_pendingWriteBacks.push_back(std::move(*record));
    else
        writeBack({record.get()});
}

void TMainForm::Timer1Timer() {
    Timer1->stop();
    if (IsSwitch(QStringLiteral("/?")) || IsSwitch(QStringLiteral("/help"))) {
        ShowCommandLineHelp();
        closeMainWindow();
    } else if (NewIndexAtStart) {
        NewIndexAtStart = false;
        CreateXmlActionExecute();
        closeMainWindow();
    } else {
        StartCheckAll();
    }
}

// --- Working state and main button ----------------------------------------------------

bool TMainForm::IsWorking() const {
    return !lblWorking->isHidden();
}

void TMainForm::SetWorking(const QString& Text) {
    const bool working = !Text.isEmpty();
    lblWorking->setText(Text);
    lblWorking->setVisible(working);
    imgWorking->setVisible(working);
    lblCopyright->setVisible(!working);
    if (!working) {
        if (HideUpToDate && UpdateCount == 0 && m_mainMode == mmChecking)
            SetMainButton(QStringLiteral("Dismiss and &Exit"), mmExit);
        else
            SetMainButton(QStringLiteral("Install all &Updates"), mmIdle);
        if (ErrorCount > 1 && ErrorCount == RowCount()) {
            lblDetails->SetCaption(noInternetHint());
        } else if (Offline) {
            lblDetails->SetCaption(offlineHint());
        } else {
            const QString shown = lblDetails->Caption();
            if (shown.compare(noInternetHint(), Qt::CaseInsensitive) == 0 ||
                shown.compare(offlineHint(), Qt::CaseInsensitive) == 0)
                lblDetails->SetCaption(QString());
            if (auto* row = selectedRow())
                ListView1SelectItem(row, true);
        }
    }
    UpdateActions();
    QCoreApplication::processEvents();
}

void TMainForm::SetMainButton(const QString& Caption, int Mode) {
    InstallUpdatesAction->setText(Caption);
    m_mainMode = Mode;
    m_countdown = 10;
    if (Mode == mmExit)
        Timer2->start();
    else
        Timer2->stop();
    UpdateActions();
}

void TMainForm::Timer2Timer() {
    --m_countdown;
    QString caption = InstallUpdatesAction->text();
    const qsizetype cut = caption.indexOf(QStringLiteral(" ("));
    if (cut >= 0)
        caption.truncate(cut);
    InstallUpdatesAction->setText(caption + QStringLiteral(" (%1)").arg(m_countdown));
    if (m_countdown <= 0) {
        Timer2->stop();
        closeMainWindow();
    }
}

void TMainForm::InstallUpdatesActionExecute() {
    switch (m_mainMode) {
    case mmIdle:
        InstallAll();
        break;
    case mmWaiting:
        StopWaitingForSetup();
        break;
    case mmChecking:
    case mmInstalling:
        StopAll();
        break;
    case mmExit:
        closeMainWindow();
        break;
    default:
        break;
    }
}

void TMainForm::StopAll() {
    SetWorking(QString());
    m_pass->Cancel();
}

void TMainForm::RefreshUpdatesActionExecute() {
    HideUpToDate = false;
    StartCheckAll();
}

// --- The check-all pass -------------------------------------------------------------------

void TMainForm::postMessage(int type, int wParam, int lParam) {
    QCoreApplication::postEvent(this, new TMessageEvent(type, wParam, lParam));
}

bool TMainForm::event(QEvent* e) {
    const int type = e->type();
    if (type == WM_LISTPRODUCTS) {
        listProducts();
        return true;
    }
    if (type == WM_CHECKPRODUCT || type == WM_INSTALLPRODUCT) {
        const auto* message = static_cast<TMessageEvent*>(e);
        if (type == WM_CHECKPRODUCT)
            checkProduct(message->WParam, message->LParam == 1);
        else
            installProduct(message->WParam, message->LParam);
        return true;
    }
    return QMainWindow::event(e);
}

void TMainForm::StartCheckAll() {
    if (IsWorking())
        return;
    SetWorking(QStringLiteral("Searching..."));
    SetMainButton(QStringLiteral("&Cancel"), mmChecking);
    postMessage(WM_LISTPRODUCTS, 0, 0);
}

void TMainForm::listProducts() {
    ListView1->setUpdatesEnabled(false);
    m_listLocked = true;
    RefillProductList();
    if (HideUpToDate && !SelfUpdateMode) {
        m_checkForm = new TCheckForm(this, InstallUpdatesAction);
        m_checkForm->show();
        m_checkForm->repaint();
        m_checkForm->ProgressBar1->setMaximum(RowCount());
        setEnabled(false);
        // A window of its own stays usable while its parent is disabled: Cancel is the way in.
        m_checkForm->setEnabled(true);
    } else {
        ListView1->setUpdatesEnabled(true);
        m_listLocked = false;
    }
    if (Offline) {
        SetWorking(QString());
        Offline = false;
        if (SelfUpdateMode) {
            // A hidden start that checks nothing has nothing to offer: end it
            // rather than leave an invisible process behind.
            SelfUpdateMode = false;
            terminateApplication();
        }
    } else if (RowCount() > 0) {
        std::vector<const TAppData*> products;
        for (int i = 0; i < RowCount(); ++i)
            if (const TAppData* record = Row(i)->Data())
                products.push_back(record);
        m_pass->BeginChecks(products);
        postMessage(WM_CHECKPRODUCT, 0, 0);
    } else {
        checkProduct(0, false); // past the end: the pass ends as after its last product
    }
}

void TMainForm::FinishCheckPass() {
    m_pass->EndChecks();
    SetWorking(QString());
    if (HideUpToDate) {
        for (int i = RowCount() - 1; i >= 0; --i)
            if (Row(i)->ImageIndex() != siUpdate)
                delete Row(i);
    }
    if (m_listLocked) {
        ListView1->setUpdatesEnabled(true);
        m_listLocked = false;
    }
    if (m_checkForm) {
        m_checkForm->CancelButton->setEnabled(false);
        for (int i = 0; i < 20; ++i)
            orveld::SleepProcessingEvents(50);
        setEnabled(true);
        m_checkForm->hide();
        delete m_checkForm;
        m_checkForm = nullptr;
    }
    UpdateActions();
}

// --- Details panel ------------------------------------------------------------------------

void TMainForm::selectedRowChanged() {
    auto* row = selectedRow();
    if (row)
        ListView1SelectItem(row, true);
    else
        ListView1SelectItem(nullptr, false);
    UpdateActions();
}

void TMainForm::ListView1SelectItem(TProductRow* Row, bool Selected) {
    if (DetailsOwner != TDetailsOwner::None)
        return;
    if (Selected && Row && Row->Data() && Row->ImageIndex() == siUpdate)
        lblDetails->SetCaption(orveld::fromAnsi(Row->Data()->ReleaseNotes));
    else
        lblDetails->SetCaption(QString());
}

void TMainForm::lblDetailsLinkClick(const QString& URI) {
    if (orveld::IsWebAddress(URI))
        orveld::DialogService::current().openUrl(QUrl(URI, QUrl::TolerantMode));
}

// --- About and help ------------------------------------------------------------------------

void TMainForm::AboutActionExecute() {
    const QString exe = QCoreApplication::applicationFilePath();
    const std::string version = orveld::GetVersionInfoString(exe.toStdString(), "FileVersion");
    TAboutForm about(this); // centred on the main window
    about.SetVersionText(orveld::fromAnsi(version));
    about.SetPackageManaged(orveld::OwnUpdatesRoot().empty());
    orveld::DialogService::current().execDialog(about);
}

QString TMainForm::HelpFileFor(const QString& executable) {
    const QFileInfo info(executable);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    return info.dir().filePath(base + QStringLiteral(".html"));
}

void TMainForm::ViewHelpActionExecute() {
    const QString help = HelpFileFor(QCoreApplication::applicationFilePath());
    // A missing page only beeps; one that no browser opens shows in our own window.
    if (!QFileInfo::exists(help)) {
        orveld::playSound(orveld::SoundKind::Default);
        return;
    }
    orveld::OpenHelpPage(QUrl::fromLocalFile(help));
}

void TMainForm::showInformation(const QString& text, const QWidget* placedBy) {
    orveld::playSound(orveld::SoundKind::Information);
    orveld::MessageRequest request;
    request.parent = this;
    request.icon = QMessageBox::Information;
    request.caption = QStringLiteral("Information");
    request.text = text;
    request.buttons = QMessageBox::Ok;
    request.topLeft = (placedBy ? placedBy : this)->frameGeometry().topLeft() + QPoint(10, 30);
    orveld::DialogService::current().showMessage(request);
}

QStringList TMainForm::CommandLineHelpLines() {
    return {
        QStringLiteral("Command-line parameters:"),
        QString(),
        QStringLiteral("/new -- create a new updates index script on startup."),
        QStringLiteral("/offline -- do not scan for application updates on startup."),
        QStringLiteral("/showall -- do not hide applications without new updates."),
        QStringLiteral("/advanced -- extended functionality mode (popup menu)."),
        QStringLiteral("/update -- check for and install self-update automatically."),
        QString(),
        QStringLiteral("Please, see the product documentation for more details."),
    };
}

void TMainForm::ShowCommandLineHelp() {
    showInformation(CommandLineHelpLines().join(QStringLiteral("\r\n")));
}

void TMainForm::CreateXmlActionExecute() {
    // This also ends an exit countdown.
    SetMainButton(QStringLiteral("Install all &Updates"), mmIdle);
    orveld::TCreateIdxForm form(this);
    if (orveld::DialogService::current().execDialog(form) != QDialog::Accepted)
        return;
    showInformation(QStringLiteral("Index has been successfuly created at this location:\r\n") +
                        form.SaveDialog1().FileName,
                    &form);
}

void TMainForm::ExitActionExecute() {
    close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Closing is always allowed; a setup wait and a transfer end first.
    m_terminating = true;
    StopWaitingForSetup();
    QCoreApplication::processEvents();
    StopAll();
    QCoreApplication::processEvents();
    Timer2->stop();
    event->accept();
}

void TMainForm::terminateApplication() {
    m_terminating = true;
    if (OnTerminate)
        OnTerminate();
    else
        QCoreApplication::quit();
}

void TMainForm::closeMainWindow() {
    close();
    // A window that was never shown does not end the event loop by closing.
    terminateApplication();
}

// --- Checking ---------------------------------------------------------------------------------

void TMainForm::SetupCheckActionExecute() {
    auto* row = selectedRow();
    if (!row || IsWorking())
        return;
    HideUpToDate = false;
    SetWorking(QStringLiteral("Searching..."));
    SetMainButton(QStringLiteral("&Cancel"), mmChecking);
    postMessage(WM_CHECKPRODUCT, ListView1->indexOfTopLevelItem(row), 1);
}

void TMainForm::checkProduct(int I, bool single) {
    if (m_terminating || I >= RowCount() || m_mainMode != mmChecking) {
        FinishCheckPass();
        if (SelfUpdateMode) {
            SelfUpdateMode = false;
            OfferSelfUpdate();
        }
        return;
    }
    TProductRow* row = Row(I);
    row->SetImageIndex(siWorking);
    ListView1->scrollToItem(row);
    if (TAppData* record = row->Data()) {
        try {
            QCoreApplication::processEvents();
            // A Cancel that came while the row was painted finds no transfer to
            // stop: the check must not start, and the product counts as cancelled
            // like one whose transfer was stopped.
            auto outcome = orveld::TCheckOutcome::Failed;
            if (IsWorking())
                outcome = m_pass->Check(*record, store());
            else
                record->NewVersion.clear();
            switch (outcome) {
            case orveld::TCheckOutcome::Failed:
                row->setText(2, QStringLiteral("Error"));
                row->SetImageIndex(siFailed);
                ++ErrorCount;
                break;
            case orveld::TCheckOutcome::Skipped:
                row->setText(2, QStringLiteral("Skipped"));
                row->setText(3, QString());
                row->SetImageIndex(siUpToDate);
                break;
            case orveld::TCheckOutcome::UpToDate:
                row->setText(2, QStringLiteral("None"));
                row->setText(3, QString());
                row->SetImageIndex(siUpToDate);
                break;
            case orveld::TCheckOutcome::UpdateAvailable:
                row->setText(2, fromAnsi(record->NewVersion));
                row->setText(3, FormatSetupSize(*record));
                row->SetImageIndex(siUpdate);
                break;
            }
            if (row->ImageIndex() != siFailed) {
                row->setText(4, DateTimeText(record->LastCheck));
                row->setText(7, fromAnsi(record->SetupFile) + u' ' + fromAnsi(record->RunParams));
            }
            // Counted once the write-back went through: a product that fails
            // after this point counts as an error only.
            if (row->ImageIndex() == siUpdate)
                ++UpdateCount;
        } catch (const std::exception& e) {
            qCWarning(lcConsole) << "Checking" << record->GUID.c_str() << "failed:" << e.what();
            record->NewVersion.clear();
            row->setText(2, QStringLiteral("Error"));
            row->SetImageIndex(siFailed);
            ++ErrorCount;
        }
    }
    if (HideUpToDate && !SelfUpdateMode && m_checkForm)
        m_checkForm->StepProgress(1);
    UpdateActions();
    QCoreApplication::processEvents();
    if (single)
        SetWorking(QString());
    else if (IsWorking())
        postMessage(WM_CHECKPRODUCT, I + 1, 0);
    else
        FinishCheckPass();
}

void TMainForm::OfferSelfUpdate() {
    TProductRow* own = nullptr;
    for (int i = 0; i < RowCount() && !own; ++i)
        if (Row(i)->Data() && isOwnRecord(*Row(i)->Data()) && Row(i)->ImageIndex() == siUpdate)
            own = Row(i);
    if (!own) {
        terminateApplication();
        return;
    }
    ListView1->setCurrentItem(own);
    ListView1->scrollToItem(own);
    show();
    QCoreApplication::processEvents();
    orveld::TAskConfirmationForm ask;
    ask.SetRememberOffered(false);
    ask.SetAutoContinue(true, 30000);
    const QString text =
        QStringLiteral(
            "A new version of %1 (%2) is available. If you proceed, the application will be restarted "
            "automatically.<br><br>Would you like to download and install this update now?")
            .arg(fromAnsi(own->Data()->Title), fromAnsi(own->Data()->NewVersion));
    if (ask.Ask(QStringLiteral("Update Found for ") + QCoreApplication::applicationName(), text, true) ==
        orveld::mrOk)
        SetupInstallActionExecute();
}

// --- Installing -------------------------------------------------------------------------------

void TMainForm::SetupInstallActionExecute() {
    auto* row = selectedRow();
    if (!row || IsWorking())
        return;
    SetWorking(QStringLiteral("Installing..."));
    SetMainButton(QStringLiteral("&Cancel"), mmInstalling);
    postMessage(WM_INSTALLPRODUCT, ListView1->indexOfTopLevelItem(row), pkSingle);
}

void TMainForm::InstallAll() {
    if (IsWorking())
        return;
    const auto startPass = [this](int kind) {
        SetWorking(QStringLiteral("Installing..."));
        SetMainButton(QStringLiteral("&Cancel"), mmInstalling);
        if (RowCount() > 0)
            postMessage(WM_INSTALLPRODUCT, 0, kind);
        else
            SetWorking(QString());
    };
    // Every product first, the console itself last: its setup ends the console.
    startPass(pkFirst);
    while (IsWorking() && !m_terminating)
        orveld::SleepProcessingEvents(25);
    if (!m_terminating)
        startPass(pkSelf);
}

void TMainForm::installProduct(int I, int K) {
    if (m_terminating || I >= RowCount() || m_mainMode != mmInstalling) {
        SetWorking(QString());
        return;
    }
    TProductRow* row = Row(I);
    TAppData* record = row->Data();
    if (record && row->ImageIndex() == siUpdate) {
        row->SetImageIndex(siWorking);
        ListView1->scrollToItem(row);
        Installing = record;
        QCoreApplication::processEvents();
        const bool isSelf = isOwnRecord(*record);
        // As in a check: a Cancel that came while the row was painted stops the
        // install before its download; the update stays available.
        bool install = m_mainMode == mmInstalling;
        if (K == pkFirst)
            install = install && !isSelf;
        else if (K == pkSelf) {
            install = install && isSelf;
            if (isSelf)
                K = pkSingle; // the second pass ends with the console
        }
        bool ownSetupStarted = false;
        try {
            if (!install) {
                row->SetImageIndex(siUpdate);
            } else {
                const orveld::UpdateResult result = m_pass->Install(*record);
                const bool ok = result.Completed();
                if (ok && isSelf) {
                    // The console's own setup runs; the application ends now.
                    ownSetupStarted = true;
                } else if (ok) {
                    if (WaitForSetup(*record)) {
                        rereadRecord(*record);
                        row->setText(1, fromAnsi(record->Title) + u' ' + fromAnsi(record->Version));
                        row->setText(2, QStringLiteral("None"));
                        row->SetImageIndex(siUpToDate);
                        --UpdateCount;
                    } else {
                        row->SetImageIndex(siUpdate);
                    }
                } else if (result.Cancelled()) {
                    row->SetImageIndex(siUpdate);
                } else {
                    row->SetImageIndex(siFailed);
                    orveld::playSound(orveld::SoundKind::Error);
                    ++ErrorCount;
                }
            }
        } catch (const std::exception& e) {
            // Logged, and shown like a failed install; the pass goes on.
            qCWarning(lcConsole) << "Installing" << record->GUID.c_str() << "failed:" << e.what();
            row->SetImageIndex(siFailed);
            orveld::playSound(orveld::SoundKind::Error);
            ++ErrorCount;
        }
        if (ownSetupStarted)
            SetWorking(QString());
        Installing = nullptr;
        QCoreApplication::processEvents();
        if (ownSetupStarted)
            return;
    }
    if (K == pkSingle)
        SetWorking(QString());
    else
        postMessage(WM_INSTALLPRODUCT, I + 1, K);
}

void TMainForm::rereadRecord(TAppData& record) {
    auto* reg = store();
    if (!reg)
        return;
    try {
        TAppData fresh;
        orveld::ReadCatalogEntry(*reg, record.GUID, fresh);
        // The check's findings stay; the entry's own values are read again.
        fresh.LastCheck = std::max(fresh.LastCheck, record.LastCheck);
        fresh.SetupFile = record.SetupFile;
        fresh.SetupSize = record.SetupSize;
        fresh.ReleaseNotes = record.ReleaseNotes;
        fresh.NewVersion = record.NewVersion;
        if (fresh.FromCatalog)
            record = std::move(fresh);
    } catch (const std::exception& e) {
        qCWarning(lcConsole) << "Cannot read the catalog entry" << record.GUID.c_str()
                             << "again:" << e.what();
    }
}

bool TMainForm::WaitForSetup(TAppData& Record) {
    SetMainButton(QStringLiteral("&Abort"), mmWaiting);
    DetailsOwner = TDetailsOwner::Setup;
    lblDetails->SetCaption(
        QStringLiteral("Executing %1's update Setup...<br><br>").arg(fromAnsi(Record.Title)) +
        QStringLiteral("Please, wait until Setup finishes all its operations successfuly or click ") +
        QStringLiteral("Abort button to abort the installation process."));
    const auto restore = qScopeGuard([this] {
        if (m_mainMode == mmWaiting) {
            DetailsOwner = TDetailsOwner::None;
            lblDetails->SetCaption(QString());
            SetMainButton(QStringLiteral("&Cancel"), mmInstalling);
        }
    });
    return WaitForNewVersion(Record);
}

bool TMainForm::WaitForNewVersion(TAppData& Record) {
    auto* reg = store();
    if (!reg)
        return false;
    return orveld::WaitForNewVersion(*reg, Record, [this] { return m_terminating; });
}

void TMainForm::StopWaitingForSetup() {
    if (Installing)
        Installing->StopWaiting = true;
}

void TMainForm::MyWebUpdate1ExecuteWork(bool SetupDownload, std::int64_t Min, std::int64_t Max) {
    if (!SetupDownload || !Installing)
        return;
    if (Min == 0 && Max == 0) {
        DetailsOwner = TDetailsOwner::None;
        lblDetails->SetCaption(QString());
        ProgressBar1->hide();
    }
    // The bar counts in units that fit its int range, for files beyond 2 GiB.
    const std::int64_t unit = Max > INT_MAX ? Max / INT_MAX + 1 : 1;
    ProgressBar1->setMaximum(static_cast<int>(Max / unit));
    ProgressBar1->setValue(static_cast<int>(std::min(Min, Max) / unit));
    // A download of unannounced length (total 0) shows neither bar nor text.
    if (Max > 0 && Max != Min && DetailsOwner == TDetailsOwner::None && ProgressBar1->isHidden()) {
        DetailsOwner = TDetailsOwner::Download;
        lblDetails->SetCaption(QStringLiteral("Downloading %1's update %2...")
                                   .arg(fromAnsi(Installing->Title), fromAnsi(Installing->NewVersion)));
        ProgressBar1->show();
    }
    QCoreApplication::processEvents();
}

bool TMainForm::isOwnRecord(const TAppData& record) const {
    return m_pass->IsSelf(record);
}
