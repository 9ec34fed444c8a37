#pragma once

// Quorvman's main window: the product list of the Global Catalog, the command
// line, the start-up dispatch, the working state with its main button, the
// check-all pass, installs, the about box and help.
//
// Per-product work is queued as events posted to the window (one product per
// event), so the window repaints and takes input between products. Waits run
// nested event loops; the working indicator and the main button's mode guard
// against re-entry. "/new" and "Create Index &Xml..." open the index authoring
// dialog. GUI thread only.

#include "GlobalCatalog.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QStringList>
#include <QTreeWidgetItem>

class QCloseEvent;

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QEvent;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;
class TCheckForm;
class TMainForm;

namespace orveld {
class ProductPass;
class TLinkLabel;
class TMyWebUpdate;
} // namespace orveld

// A row of ListView1. It owns its product record: however the row is deleted
// (one by one, by clearing the list, with the window), the window's
// ListView1Deletion sees the record first and writes it back to the catalog.
class TProductRow : public QTreeWidgetItem {
public:
    explicit TProductRow(TMainForm* form);
    ~TProductRow() override;
    TProductRow(const TProductRow&) = delete;
    TProductRow& operator=(const TProductRow&) = delete;

    orveld::TAppData* Data() const { return m_data.get(); }
    // Replaces the record; a different previous one is freed without write-back.
    void SetData(std::unique_ptr<orveld::TAppData> data);
    std::unique_ptr<orveld::TAppData> TakeData() { return std::move(m_data); }

    // The row's state icon, an index into the window's image list (-1 = none).
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int index);

private:
    TMainForm* m_form;
    std::unique_ptr<orveld::TAppData> m_data;
    int m_imageIndex = -1;
};

class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    // `arguments`: the command line without the program name.
    explicit TMainForm(QStringList arguments, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Row state icons (indexes into ImageList1).
    enum StateImage {
        siOffline = 0,
        siWorking = 2,
        siFailed = 4,
        siUpdate = 6,
        siWaiting = 15,
        siUpToDate = 16,
    };

    // --- Controls ---------------------------------------------------------------------
    QLabel* Image1;
    QLabel* Label1;
    QTreeWidget* ListView1;
    QGroupBox* GroupBox1;
    orveld::TLinkLabel* lblDetails;
    QProgressBar* ProgressBar1;
    QLabel* imgWorking;
    QLabel* lblWorking;
    QLabel* lblCopyright;
    QPushButton* RefreshButton;
    QPushButton* InstallButton;
    QTimer* Timer1; // start-up dispatch, once
    QTimer* Timer2; // exit countdown
    QList<QIcon> ImageList1;
    // Performs every check and install, targeted at one product at a time.
    orveld::TMyWebUpdate* MyWebUpdate1;

    // Actions.
    QAction* InstallUpdatesAction;
    QAction* SetupInstallAction;
    QAction* SetupCheckAction;
    QAction* RefreshUpdatesAction;
    QAction* ViewHelpAction;
    QAction* AboutAction;
    QAction* ExitAction;
    QAction* CreateXmlAction;

    // PopupMenu1 and its items, in menu order.
    QMenu* PopupMenu1;
    QAction* CheckAgain1;
    QAction* InstallAgain1;
    QAction* RefreshAll1;
    QAction* InstallallUpdates1;
    QAction* N1;
    QAction* ViewAdvanced1; // "Advanced &Mode": Checked is Advanced Mode
    QAction* N3;
    QAction* Index1;
    QAction* Help1;
    QAction* About1;
    QAction* Exit1;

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

    // Who shows in the Details panel: only while none does a change of
    // selection replace its text.
    enum class TDetailsOwner { None, Download, Setup };
    TDetailsOwner DetailsOwner = TDetailsOwner::None;

    // Kinds of install pass: every product but the console; one product (also
    // the end of the second pass); only the console.
    enum PassKind { pkFirst = 0, pkSingle = 1, pkSelf = 2 };

    // Main-button modes.
    enum MainMode { mmIdle = 0, mmChecking = 1, mmInstalling = 2, mmWaiting = 3, mmExit = 4 };

    // Posted to the window: list and start a pass; check one product (row,
    // single); install one product (row, pass kind).
    static const int WM_LISTPRODUCTS;   // $0401
    static const int WM_CHECKPRODUCT;   // $0402
    static const int WM_INSTALLPRODUCT; // $0403

    // Ends the application; the default quits the event loop. Tests replace it.
    std::function<void()> OnTerminate;

    // --- Operations --------------------------------------------------------------------
    // True when any command-line argument equals `name`, ignoring case.
    bool IsSwitch(const QString& name) const;
    // False with "/update": the window stays hidden when the event loop starts.
    bool ShowAtStart() const { return m_showAtStart; }

    void RefillProductList();
    void FillRow(TProductRow* Row, std::unique_ptr<orveld::TAppData> Record);
    void FillRow(TProductRow* Row); // the row's own record again
    static QString FormatSetupSize(const orveld::TAppData& Record);
    // A catalog date-time in the locale's short date and long time; no time at
    // midnight, empty for 0.
    static QString DateTimeText(double dateTime);
    void ApplyAdvancedMode();
    bool AdvancedMode() const;
    void ViewAdvanced1Click();
    void ListView1Deletion(TProductRow* Row);

    void Timer1Timer();
    void Timer2Timer();
    void StartCheckAll();
    void ShowCommandLineHelp();
    // The lines of the command-line help (also printed when there is no display).
    static QStringList CommandLineHelpLines();
    void CreateXmlActionExecute();
    void ExitActionExecute();
    void AboutActionExecute();
    void ViewHelpActionExecute();
    void RefreshUpdatesActionExecute();
    void InstallUpdatesActionExecute();
    // Enables and shows actions and menu items for the current state.
    void UpdateActions();

    // Working state and main button.
    bool IsWorking() const;
    void SetWorking(const QString& Text);
    void SetMainButton(const QString& Caption, int Mode);
    int MainButtonMode() const { return m_mainMode; }
    int Countdown() const { return m_countdown; }
    void StopAll();
    void FinishCheckPass();
    void OfferSelfUpdate();

    // Checking and installing.
    void SetupCheckActionExecute();
    void SetupInstallActionExecute();
    void InstallAll();
    bool WaitForSetup(orveld::TAppData& Record);
    bool WaitForNewVersion(orveld::TAppData& Record);
    void StopWaitingForSetup();
    void MyWebUpdate1ExecuteWork(bool SetupDownload, std::int64_t Min, std::int64_t Max);

    // The check dialog of the running pass, or none.
    TCheckForm* CheckForm() const { return m_checkForm; }

    void ListView1SelectItem(TProductRow* Row, bool Selected);
    void lblDetailsLinkClick(const QString& URI);

    // The help page beside an executable: its path with the extension replaced by ".html".
    static QString HelpFileFor(const QString& executable);

    // True once the window was closed: queued work stops.
    bool Terminating() const { return m_terminating; }

    int RowCount() const;
    TProductRow* Row(int index) const;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void postMessage(int type, int wParam, int lParam);
    void listProducts();
    void checkProduct(int I, bool single);
    void installProduct(int I, int K);
    void rereadRecord(orveld::TAppData& record);
    bool isOwnRecord(const orveld::TAppData& record) const;
    void createUpdateComponent();
    void terminateApplication();
    void selectedRowChanged();
    TProductRow* selectedRow() const;
    void createControls();
    void createActions();
    void createProductMenu();
    QAction* addMenuItem(QAction* action);
    // Placed by the main window, or by the dialog it follows.
    void showInformation(const QString& text, const QWidget* placedBy = nullptr);
    void closeMainWindow();
    orveld::UserRegistry* store();
    // Deletes every row; their records are written back together, in one transaction.
    void deleteAllRows();
    void writeBack(const std::vector<const orveld::TAppData*>& records);

    QStringList m_arguments;
    bool m_showAtStart = true;
    bool m_terminating = false;
    int m_mainMode = mmIdle;
    int m_countdown = 10;
    bool m_listLocked = false;
    TCheckForm* m_checkForm = nullptr;
    std::unique_ptr<orveld::UserRegistry> m_store;
    // Checks and installs the products with MyWebUpdate1.
    std::unique_ptr<orveld::ProductPass> m_pass;
    bool m_collectWriteBacks = false;
    std::vector<orveld::TAppData> m_pendingWriteBacks;
};
