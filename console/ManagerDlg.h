#pragma once

// Quorvman's main window: the product list of the Global Catalog, the command
// line, the start-up dispatch, the working state with its main button, the
// check-all pass, installs, the about box and help.
//
// Per-product work is queued as events posted to the window (one product per
// event), so the window repaints and takes input between products. Waits run
// nested event loops; the working indicator and the main button's mode guard
// against re-entry. "/new" and "Create Index &Xml..." open the index authoring
// dialog. The controls are built in MainFormControls.h, the list and its rows
// are ProductList.h, the main button MainButton.h, the Details group
// DetailsPanel.h, the choices on a product ProductChoices.h; checking and
// installing one product is ProductPass.h. The install passes are in
// ManagerInstall.cpp.
//
// Controls are private and named as the design names them (ListView1,
// InstallButton, lblDetails, Timer1, InstallUpdatesAction, ...): find them by
// name. GUI thread only.

#include "DetailsPanel.h"
#include "GlobalCatalog.h"
#include "MainButton.h"
#include "MainFormControls.h"
#include "ProductList.h"

#include <QLoggingCategory>
#include <QMainWindow>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QCloseEvent;
class QEvent;
class QTimer;
class TCheckForm;

namespace orveld {
class ExitSignals;
struct InstallOutcome;
class ProductPass;
class TLinkLabel;
class TMyWebUpdate;
} // namespace orveld

Q_DECLARE_LOGGING_CATEGORY(lcConsole)

class TMainForm : public QMainWindow, private TMainFormControls {
    Q_OBJECT

public:
    // `arguments`: the command line without the program name.
    explicit TMainForm(QStringList arguments, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Main-button modes, also as TMainForm::mmIdle, ...
    using enum TMainMode;

    // Kinds of install pass: every product but the console; one product (also
    // the end of the second pass); only the console.
    enum TPassKind { pkFirst = 0, pkSingle = 1, pkSelf = 2 };

    // Posted to the window: list and start a pass; check one product (row,
    // single); install one product (row, pass kind).
    static const int WM_LISTPRODUCTS;   // $0401
    static const int WM_CHECKPRODUCT;   // $0402
    static const int WM_INSTALLPRODUCT; // $0403

    // --- State -----------------------------------------------------------------------------
    bool NewIndexAtStart = false;
    bool Offline = false;
    bool SelfUpdateMode = false;
    bool HideUpToDate = false;
    int UpdateCount = 0;
    int ErrorCount = 0;
    orveld::TAppData* Installing = nullptr;
    // GUID text of the console's own catalog entry.
    QString OwnGUID;

    // Ends the application; the default quits the event loop. Tests replace it.
    std::function<void()> OnTerminate;

    // --- Operations --------------------------------------------------------------------
    // True when any command-line argument equals `name`, ignoring case.
    bool IsSwitch(const QString& name) const;
    // False with "/update": the window stays hidden when the event loop starts.
    bool ShowAtStart() const { return m_showAtStart; }

    // Counters reset, every row deleted (written back), the catalog listed again.
    void RefillProductList();
    bool AdvancedMode() const;
    void ViewAdvanced1Click();
    // Enables and shows actions and menu items for the current state.
    void UpdateActions();

    // Working state and main button.
    bool IsWorking() const;
    void SetWorking(const QString& Text);
    void SetMainButton(const QString& Caption, TMainMode Mode);
    TMainMode MainButtonMode() const { return m_mainButton->Mode(); }
    int Countdown() const { return m_mainButton->Countdown(); }
    void Timer2Timer();

    // The check dialog of the running pass, or none.
    TCheckForm* CheckForm() const { return m_checkForm; }
    void lblDetailsLinkClick(const QString& URI);
    TDetailsPanel& Details() { return *m_details; }

    // True once the window was closed: queued work stops.
    bool Terminating() const { return m_terminating; }
    // From now on SIGINT, SIGTERM and SIGHUP end the console as closing its
    // window does: transfers end and their partial downloads go, a setup already
    // started runs on. The object gives the exit code shells expect.
    std::unique_ptr<orveld::ExitSignals> EndOnExitSignals();

    int RowCount() const { return ListView1->RowCount(); }
    TProductRow* Row(int index) const { return ListView1->Row(index); }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void connectControls();
    void createUpdateComponent();
    void FormCreate();

    void Timer1Timer();
    void StartCheckAll();
    void ShowCommandLineHelp();
    void CreateXmlActionExecute();
    void ExitActionExecute();
    void AboutActionExecute();
    void RefreshUpdatesActionExecute();
    void InstallUpdatesActionExecute();
    void ApplyAdvancedMode();
    void StopAll();
    void FinishCheckPass();
    void OfferSelfUpdate();
    void SetupCheckActionExecute();
    void SetupInstallActionExecute();
    // Stores a choice on the selected product (skip its version, keep it out, ...).
    void changeChoice(const std::function<void(orveld::UserRegistry&, TProductRow&)>& change);
    void InstallAll();
    // After Install all: the Details panel names the products it passed by.
    void SayKeptOut();
    void ShowInstallOutcome(TProductRow& row, const orveld::InstallOutcome& outcome);
    void StopWaitingForSetup();
    void MyWebUpdate1ExecuteWork(bool SetupDownload, std::int64_t Min, std::int64_t Max);
    void ListView1Deletion(orveld::TAppData& Record);

    void listProducts();
    void checkProduct(int I, bool single);
    void installProduct(int I, TPassKind K);
    void terminateApplication();
    void selectedRowChanged();
    void closeMainWindow();
    orveld::UserRegistry* store();

    QTimer* Timer1 = nullptr; // start-up dispatch, once
    // The main button's mode and its exit countdown (Timer2).
    TMainButton* m_mainButton = nullptr;
    // Performs every check and install, targeted at one product at a time.
    orveld::TMyWebUpdate* MyWebUpdate1 = nullptr;

    QStringList m_arguments;
    bool m_showAtStart = true;
    bool m_terminating = false;
    bool m_listLocked = false;
    bool m_nothingToCheck = false; // the pass found an empty catalog
    TCheckForm* m_checkForm = nullptr;
    std::unique_ptr<TDetailsPanel> m_details;
    std::unique_ptr<orveld::UserRegistry> m_store;
    // Checks and installs the products with MyWebUpdate1.
    std::unique_ptr<orveld::ProductPass> m_pass;
};
