/*
 * Runs the console's main window. It builds and wires the controls, reads the command-line
 * switches and drives the check-all pass one product at a time, through events it posts to itself,
 * so the window keeps painting and can be cancelled between products. Working means lblWorking is
 * visible, as SetWorking sets it. The main button's mode decides what InstallUpdatesAction does,
 * and changing it is how a running pass is told to stop. A pass runs StartCheckAll, listProducts,
 * one checkProduct per row and then FinishCheckPass. Closing, a hidden /update start and the end
 * of the exit countdown all lead to terminateApplication.
 */
#include "ManagerDlg.h"

#include "AboutDlg.h"
#include "AnsiText.h"
#include "CheckDlg.h"
#include "ConsoleComponent.h"
#include "ConsoleHelp.h"
#include "DialogService.h"
#include "EventWait.h"
#include "ExitSignals.h"
#include "IndexDlg.h"
#include "InstallWebUpdate.h"
#include "LinkLabel.h"
#include "MainButton.h"
#include "MyWebUpdate.h"
#include "PostedMessage.h"
#include "ProductChoices.h"
#include "ProductList.h"
#include "ProductMenu.h"
#include "ProductPass.h"
#include "SafeDownload.h"
#include "Sound.h"
#include "UpdateRun.h"
#include "WebAddress.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>

using orveld::fromAnsi;
using orveld::TAppData;

// Private event types above QEvent::User. PostMessage queues them and event() turns them back into
// calls, with WParam as the row index and LParam as the single-check flag or the pass kind.
const int TMainForm::WM_LISTPRODUCTS = QEvent::User + 0x401;
const int TMainForm::WM_CHECKPRODUCT = QEvent::User + 0x402;
const int TMainForm::WM_INSTALLPRODUCT = QEvent::User + 0x403;

// What a row shows as "Error" without a message is logged.
Q_LOGGING_CATEGORY(lcConsole, "orveld.console")

// --- TMainForm ------------------------------------------------------------------------

TMainForm::TMainForm(QStringList arguments, QWidget* parent)
    : QMainWindow(parent), m_arguments(std::move(arguments)) {
    // The order matters: the details panel needs lblDetails, and FormCreate asks the update
    // component for the console's own GUID and then reads the actions and menu made before it.
    setupControls(this);
    m_details = std::make_unique<TDetailsPanel>(lblDetails, ProgressBar1);
    connectControls();
    createUpdateComponent();
    FormCreate();

    // Single-shot after 250 ms, so the start-up work runs from the event loop once the constructor
    // has returned.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(250);
    connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
    Timer1->start();
}

TMainForm::~TMainForm() {
    // The rows go first, while the window can still write their records back.
    ListView1->Clear();
}

void TMainForm::connectControls() {
    // The list reaches the catalog through store(), which opens it only when first asked.
    ListView1->SetStore([this] { return store(); });
    // A row that goes away clears the Installing pointer if it pointed at that row's record.
    ListView1->OnDeletion = [this](TAppData& record) { ListView1Deletion(record); };
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, &TMainForm::selectedRowChanged);
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(pos)); });
    lblDetails->OnLinkClick = [this](orveld::TLinkLabel*, QString URI, QString, QString) {
        lblDetailsLinkClick(URI);
    };
    connect(ExitAction, &QAction::triggered, this, &TMainForm::ExitActionExecute);
    connect(CreateXmlAction, &QAction::triggered, this, &TMainForm::CreateXmlActionExecute);
    connect(AboutAction, &QAction::triggered, this, &TMainForm::AboutActionExecute);
    connect(ViewHelpAction, &QAction::triggered, this, [] { ViewConsoleHelp(); });
    connect(RefreshUpdatesAction, &QAction::triggered, this, &TMainForm::RefreshUpdatesActionExecute);
    connect(InstallUpdatesAction, &QAction::triggered, this, &TMainForm::InstallUpdatesActionExecute);
    connect(SetupCheckAction, &QAction::triggered, this, &TMainForm::SetupCheckActionExecute);
    connect(SetupInstallAction, &QAction::triggered, this, &TMainForm::SetupInstallActionExecute);
    connect(SkipVersionAction, &QAction::triggered, this, [this] {
        // The toggle's return value is added to UpdateCount, so skipping a version, or offering it
        // again, changes the count that enables Install all.
        changeChoice([this](orveld::UserRegistry& reg, TProductRow& row) {
            UpdateCount += ToggleSkipVersion(reg, row);
        });
    });
    connect(KeepOutAction, &QAction::triggered, this, [this] { changeChoice(ToggleKeptOut); });
    connect(AutoUpdateAction, &QAction::triggered, this, [this] { changeChoice(ToggleAutoUpdate); });
    connect(BetaChannelAction, &QAction::triggered, this, [this] { changeChoice(ToggleBetaChannel); });
    connect(PopupMenu1->ViewAdvanced1(), &QAction::triggered, this, [this] { ApplyAdvancedMode(); });
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TMainForm::UpdateActions);
    // The main button writes InstallUpdatesAction's text. The end of its exit countdown closes the
    // window and ends the application.
    m_mainButton = new TMainButton(InstallUpdatesAction, this);
    m_mainButton->OnCountdownEnd = [this] { closeMainWindow(); };
}

void TMainForm::createUpdateComponent() {
    MyWebUpdate1 = CreateConsoleComponent(this);
    MyWebUpdate1->OnExecuteWork = [this](QObject*, bool SetupDownload, std::int64_t Min, std::int64_t Max) {
        MyWebUpdate1ExecuteWork(SetupDownload, Min, Max);
    };
    MyWebUpdate1->OnExecuteResume = [this](QObject*, std::int64_t Kept, std::int64_t Total) {
        // A resumed download is reported only while an install runs.
        if (Installing)
            m_details->ShowResuming(Kept, Total);
    };
    // The console's own setup ends the console.
    MyWebUpdate1->Engine()->TerminateApplication = [this] { terminateApplication(); };
}

void TMainForm::FormCreate() {
    setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(" Manager"));
    const QIcon appIcon = applicationIcon();
    setWindowIcon(appIcon);
    Image1->setPixmap(appIcon.pixmap(32, 32));
    // Each switch must match a whole argument. HideUpToDate, the start-up pass that lists only
    // updates, holds unless /offline or /showall is given.
    NewIndexAtStart = IsSwitch(QStringLiteral("/new"));
    Offline = IsSwitch(QStringLiteral("/offline"));
    HideUpToDate = !Offline && !IsSwitch(QStringLiteral("/showall"));
    PopupMenu1->ViewAdvanced1()->setVisible(IsSwitch(QStringLiteral("/advanced")));
    // /update starts hidden, in self-update mode: the window is shown only if an update of the
    // console itself is found.
    if (IsSwitch(QStringLiteral("/update"))) {
        m_showAtStart = false;
        SelfUpdateMode = true;
    }
    orveld::InstallHandCursor();
    lblDetails->SetCaption(QString());
    OwnGUID = QString::fromStdString(MyWebUpdate1->CheckGUID());
    // The pass gets the console's own GUID, which IsSelf uses in OfferSelfUpdate to find the
    // console's row.
    m_pass = std::make_unique<orveld::ProductPass>(*MyWebUpdate1, OwnGUID.toStdString());
    ApplyAdvancedMode();
}

bool TMainForm::IsSwitch(const QString& name) const {
    // Case is ignored but the whole argument must match: "/SHOWALL" counts, "/showall:1" does not.
    for (const auto& arg : m_arguments)
        if (arg.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

orveld::UserRegistry* TMainForm::store() {
    // The catalog is opened at first use and kept. A failure is logged and null is returned, and
    // the next call tries again.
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

void TMainForm::RefillProductList() {
    // Both counts start afresh with each refill. In Offline mode rows start with the offline
    // image, otherwise with the waiting one.
    UpdateCount = 0;
    ErrorCount = 0;
    ListView1->Refill(Offline ? ciOffline : ciWaiting);
}

bool TMainForm::AdvancedMode() const {
    return PopupMenu1->ViewAdvanced1()->isChecked();
}

void TMainForm::ViewAdvanced1Click() {
    QAction* item = PopupMenu1->ViewAdvanced1();
    item->setChecked(!item->isChecked());
    ApplyAdvancedMode();
}

void TMainForm::ApplyAdvancedMode() {
    ListView1->SetAdvancedColumns(AdvancedMode());
    UpdateActions();
}

void TMainForm::UpdateActions() {
    const bool working = IsWorking();
    const TProductRow* row = ListView1->SelectedRow();
    // While the main button is not idle it stands for Cancel, Stop or Exit, so it stays enabled
    // even during work. When idle it needs at least one update and no work in progress.
    InstallUpdatesAction->setEnabled((UpdateCount != 0 && !working) || MainButtonMode() != mmIdle);
    // Install... is enabled only for a selected row that offers an update, and Check... for any
    // selected row.
    SetupInstallAction->setEnabled(!working && row && row->ImageIndex() == ciUpdate);
    SetupCheckAction->setEnabled(!working && row);
    ShowChoices(row, working, SkipVersionAction, KeepOutAction);
    ShowAutoUpdateChoice(row, working, AutoUpdateAction);
    ShowChannelChoice(row, working, BetaChannelAction);
    // Like its menu item, an Advanced Mode choice only.
    BetaChannelAction->setVisible(AdvancedMode());
    RefreshUpdatesAction->setEnabled(!working);
    CreateXmlAction->setEnabled(!working);
    // Hidden, its shortcut (F2) does not work either.
    CreateXmlAction->setVisible(AdvancedMode());
    ViewHelpAction->setEnabled(true);
    AboutAction->setEnabled(true);
    ExitAction->setEnabled(true);
    PopupMenu1->ShowAdvancedItems(AdvancedMode());
}

void TMainForm::ListView1Deletion(TAppData& Record) {
    // Only the addresses are compared, so Installing is not used after its record's row is gone.
    if (Installing == &Record)
        Installing = nullptr;
}

void TMainForm::Timer1Timer() {
    Timer1->stop();
    // Help and /new each do their one job and then close the window; otherwise the start-up check
    // pass begins.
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
    // Working means lblWorking is visible, and SetWorking with an empty text hides it, which ends
    // the working state.
    return !lblWorking->isHidden();
}

void TMainForm::SetWorking(const QString& Text) {
    const bool working = !Text.isEmpty();
    lblWorking->setText(Text);
    lblWorking->setVisible(working);
    imgWorking->setVisible(working);
    lblCopyright->setVisible(!working);
    if (!working) {
        // An empty catalog is no reason to close: the window says why it is empty.
        if (HideUpToDate && UpdateCount == 0 && MainButtonMode() == mmChecking && !m_nothingToCheck)
            SetMainButton(QStringLiteral("Dismiss and &Exit"), mmExit);
        else
            SetMainButton(QStringLiteral("Install all &Updates"), mmIdle);
        TPassEnd end;
        end.Rows = RowCount();
        end.Errors = ErrorCount;
        end.Offline = Offline;
        end.NothingToCheck = m_nothingToCheck;
        // This is read after the switch above, so Exiting is true exactly when the countdown has
        // just started.
        end.Exiting = MainButtonMode() == mmExit;
        m_details->ShowPassEnd(end, ListView1->SelectedRow());
    }
    UpdateActions();
    // Lets the new caption and indicator paint before the caller goes on with long work.
    QCoreApplication::processEvents();
}

void TMainForm::SetMainButton(const QString& Caption, TMainMode Mode) {
    m_mainButton->Set(Caption, Mode);
    UpdateActions();
}

void TMainForm::Timer2Timer() {
    m_mainButton->Timer2Timer();
}

void TMainForm::InstallUpdatesActionExecute() {
    switch (MainButtonMode()) {
    case mmIdle:
        InstallAll();
        break;
    case mmWaiting:
        StopWaitingForSetup();
        break;
    case mmChecking:
    case mmInstalling:
        // Cancel during a check and Stop during an install both go through StopAll.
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
    // Ending the working state first is what stops a pass. checkProduct looks at IsWorking and at
    // the main button's mode, which SetWorking has just set back to idle or exit.
    SetWorking(QString());
    m_pass->Cancel();
}

void TMainForm::RefreshUpdatesActionExecute() {
    // An explicit check of all products lists up-to-date ones too, and then never leads to the
    // exit countdown.
    HideUpToDate = false;
    StartCheckAll();
}

// --- The check-all pass -------------------------------------------------------------------

bool TMainForm::event(QEvent* e) {
    const int type = e->type();
    if (type == WM_LISTPRODUCTS) {
        listProducts();
        return true;
    }
    if (type == WM_CHECKPRODUCT || type == WM_INSTALLPRODUCT) {
        const auto* message = static_cast<TMessageEvent*>(e);
        // For a check, LParam 1 marks a single product's check (see SetupCheckActionExecute). For
        // an install it carries the pass kind.
        if (type == WM_CHECKPRODUCT)
            checkProduct(message->WParam, message->LParam == 1);
        else
            installProduct(message->WParam, TPassKind(message->LParam));
        return true;
    }
    return QMainWindow::event(e);
}

void TMainForm::StartCheckAll() {
    if (IsWorking())
        return;
    // The list is filled from a posted event, so "Searching..." and Cancel are painted first.
    SetWorking(QStringLiteral("Searching..."));
    SetMainButton(QStringLiteral("&Cancel"), mmChecking);
    PostMessage(this, WM_LISTPRODUCTS, 0, 0);
}

void TMainForm::listProducts() {
    // The list stays unpainted while the check form covers the window, and FinishCheckPass turns
    // painting back on through m_listLocked.
    ListView1->setUpdatesEnabled(false);
    m_listLocked = true;
    RefillProductList();
    // Only an online, visible start with no rows counts as an empty catalog; SetWorking then keeps
    // the window open so it can say why it is empty.
    m_nothingToCheck = !Offline && !SelfUpdateMode && RowCount() == 0;
    if (HideUpToDate && !SelfUpdateMode) {
        m_checkForm = new TCheckForm(this, InstallUpdatesAction);
        m_checkForm->show();
        m_checkForm->repaint();
        m_checkForm->SetCheckCount(RowCount());
        // The main window is disabled, which leaves the check form as the only way in while the
        // pass runs.
        setEnabled(false);
        // A window of its own stays usable while its parent is disabled: Cancel is the way in.
        m_checkForm->setEnabled(true);
    } else {
        ListView1->setUpdatesEnabled(true);
        m_listLocked = false;
    }
    // In Offline mode no product is checked, and Offline is reset so that the next pass goes
    // online.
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
        // Only rows that have a record are handed to the pass. The posted check starts at row 0.
        m_pass->BeginChecks(products);
        PostMessage(this, WM_CHECKPRODUCT, 0, 0);
    } else {
        checkProduct(0, false); // past the end: the pass ends as after its last product
    }
}

void TMainForm::FinishCheckPass() {
    m_pass->EndChecks();
    SetWorking(QString());
    if (HideUpToDate) {
        // The Details keep what the end of the pass put there, unless a row is left.
        // A skipped version stays in sight, so that it can be offered again.
        ListView1->KeepOnly({ciUpdate, ciSkipped});
        if (RowCount() > 0)
            m_details->ShowProduct(ListView1->SelectedRow());
    }
    if (m_listLocked) {
        ListView1->setUpdatesEnabled(true);
        m_listLocked = false;
    }
    if (m_checkForm) {
        // Cancel is disabled first. The finished form then stays up for about one second (20 waits
        // of 50 ms) while events are processed, and only after that is the window enabled again
        // and the form deleted.
        m_checkForm->DisableCancel();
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
    m_details->ShowProduct(ListView1->SelectedRow());
    UpdateActions();
}

void TMainForm::changeChoice(const std::function<void(orveld::UserRegistry&, TProductRow&)>& change) {
    auto* row = ListView1->SelectedRow();
    auto* reg = store();
    // A choice needs a selected row with a record, an open catalog and no work in progress. A
    // failed write is logged with the product's GUID and plays an error sound, and either way the
    // row's details are shown again.
    if (row && row->Data() && reg && !IsWorking()) {
        try {
            change(*reg, *row);
        } catch (const std::exception& e) {
            qCWarning(lcConsole) << "Cannot store the choice made for" << row->Data()->GUID.c_str() << ':'
                                 << e.what();
            orveld::playSound(orveld::SoundKind::Error);
        }
        m_details->ShowProduct(row);
    }
    UpdateActions();
}

void TMainForm::lblDetailsLinkClick(const QString& URI) {
    // Only web addresses are opened; any other link target is ignored.
    if (orveld::IsWebAddress(URI))
        orveld::DialogService::current().openUrl(QUrl(URI, QUrl::TolerantMode));
}

// --- About and help ------------------------------------------------------------------------

void TMainForm::AboutActionExecute() {
    TAboutForm::ShowFor(this); // centred on the main window
}

void TMainForm::ShowCommandLineHelp() {
    ShowInformation(this, CommandLineHelpLines().join(QStringLiteral("\r\n")));
}

void TMainForm::CreateXmlActionExecute() {
    // This also ends an exit countdown.
    SetMainButton(QStringLiteral("Install all &Updates"), mmIdle);
    orveld::TCreateIdxForm form(this);
    // A cancelled dialog shows nothing more.
    if (orveld::DialogService::current().execDialog(form) != QDialog::Accepted)
        return;
    ShowInformation(this,
                    QStringLiteral("Index has been successfuly created at this location:\r\n") +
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
    m_mainButton->StopCountdown();
    event->accept();
}

void TMainForm::terminateApplication() {
    m_terminating = true;
    // An OnTerminate hook, when set, decides how the application ends; without one the event loop
    // is told to quit.
    if (OnTerminate)
        OnTerminate();
    else
        QCoreApplication::quit();
}

std::unique_ptr<orveld::ExitSignals> TMainForm::EndOnExitSignals() {
    // An exit signal closes the window the same way the end of the countdown does.
    return std::make_unique<orveld::ExitSignals>([this](int) { closeMainWindow(); });
}

void TMainForm::closeMainWindow() {
    close();
    // A window that was never shown does not end the event loop by closing.
    terminateApplication();
}

// --- Checking ---------------------------------------------------------------------------------

void TMainForm::SetupCheckActionExecute() {
    auto* row = ListView1->SelectedRow();
    if (!row || IsWorking())
        return;
    // Clearing HideUpToDate keeps SetWorking from turning a single check's end into the exit
    // countdown.
    HideUpToDate = false;
    SetWorking(QStringLiteral("Searching..."));
    SetMainButton(QStringLiteral("&Cancel"), mmChecking);
    // LParam 1 makes checkProduct end the working state after this row instead of moving on to the
    // next one.
    PostMessage(this, WM_CHECKPRODUCT, ListView1->indexOfTopLevelItem(row), 1);
}

void TMainForm::checkProduct(int I, bool single) {
    // The pass ends at shutdown, past the last row, or once the main button has left checking mode
    // through Cancel. Only then does a hidden /update start look for its own update.
    if (m_terminating || I >= RowCount() || MainButtonMode() != mmChecking) {
        FinishCheckPass();
        if (SelfUpdateMode) {
            SelfUpdateMode = false;
            OfferSelfUpdate();
        }
        return;
    }
    TProductRow* row = Row(I);
    // The row shows the working arrow while it is checked and is scrolled into view.
    row->SetImageIndex(ciWorking);
    ListView1->scrollToItem(row);
    if (TAppData* record = row->Data()) {
        try {
            QCoreApplication::processEvents();
            // A Cancel that came while the row was painted finds no transfer to
            // stop: the check must not start, and the product counts as cancelled
            // like one whose transfer was stopped.
            auto outcome = orveld::TCheckOutcome::Failed;
            std::string error = "the check was cancelled";
            // Only a check the user asked for on this product shows a staged release early.
            MyWebUpdate1->SetAutomatic(!single);
            if (IsWorking())
                outcome = m_pass->Check(*record, store(), &error);
            else
                record->NewVersion.clear();
            row->ShowCheckOutcome(outcome, fromAnsi(error));
            if (outcome == orveld::TCheckOutcome::Failed)
                ++ErrorCount;
            // Counted once the write-back went through: a product that fails
            // after this point counts as an error only.
            if (row->ImageIndex() == ciUpdate)
                ++UpdateCount;
        } catch (const std::exception& e) {
            // An exception from the check marks the row as failed, with the exception's text,
            // clears its offered version and counts as an error.
            qCWarning(lcConsole) << "Checking" << record->GUID.c_str() << "failed:" << e.what();
            record->NewVersion.clear();
            row->ShowCheckOutcome(orveld::TCheckOutcome::Failed, fromAnsi(e.what()));
            ++ErrorCount;
        }
    }
    // The check form moves on by one row per product, whether the check succeeded or failed.
    if (HideUpToDate && !SelfUpdateMode && m_checkForm)
        m_checkForm->StepProgress(1);
    UpdateActions();
    QCoreApplication::processEvents();
    // A single check ends here. A pass posts the next index only while it is still working, and a
    // pass cancelled in the meantime is finished at once.
    if (single)
        SetWorking(QString());
    else if (IsWorking())
        PostMessage(this, WM_CHECKPRODUCT, I + 1, 0);
    else
        FinishCheckPass();
}

void TMainForm::OfferSelfUpdate() {
    TProductRow* own = nullptr;
    // Only the first row that is the console itself and offers an update is chosen.
    for (int i = 0; i < RowCount() && !own; ++i)
        if (Row(i)->Data() && m_pass->IsSelf(*Row(i)->Data()) && Row(i)->ImageIndex() == ciUpdate)
            own = Row(i);
    if (!own) {
        // With nothing to offer, the hidden start ends.
        terminateApplication();
        return;
    }
    ListView1->setCurrentItem(own);
    ListView1->scrollToItem(own);
    // The window is shown only now, so a hidden start stays invisible unless its own update is
    // found.
    show();
    QCoreApplication::processEvents();
    orveld::TAskConfirmationForm ask;
    ask.SetRememberOffered(false);
    // The question goes on by itself after 30000 ms, that is 30 seconds.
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
