#pragma once

// TCheckForm: the small progress dialog of a check-all pass that hides the
// products without update. Non-modal; while it is shown the main window is
// disabled, so its Cancel button is the only way in. Cancel runs the main
// window's main-button action (which stops the pass). Its controls are private
// and carry their design names (Image1, LinkLabel1, ProgressBar1, lblDetails,
// CancelButton): find them by name. GUI thread only.

#include <QDialog>

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;

namespace orveld {
class TLinkLabel;
}

class TCheckForm : public QDialog {
    Q_OBJECT

public:
    // `mainAction`: the main window's InstallUpdatesAction.
    TCheckForm(QWidget* parent, QAction* mainAction);

    // The number of checks the pass makes: the progress's end.
    void SetCheckCount(int Count);
    // Advances the progress by N and shows "x of y checks done".
    void StepProgress(int N);
    // The pass has ended: Cancel is disabled, and the dialog cannot be closed.
    void DisableCancel();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void FormCreate();
    void FormShow();
    void CancelButtonClick();
    bool FormCloseQuery() const;

    QLabel* Image1;
    orveld::TLinkLabel* LinkLabel1;
    QProgressBar* ProgressBar1;
    QLabel* lblDetails;
    QPushButton* CancelButton;
    QAction* m_mainAction;
};
