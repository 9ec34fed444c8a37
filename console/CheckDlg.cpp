/*
 * Builds the check-all progress dialog in code: a picture spans the left column, and the right
 * holds a bold caption, a progress bar, and a row with the details text and Cancel. The caller
 * sets the total with SetCheckCount, advances with StepProgress, and calls DisableCancel when the
 * pass ends. The enabled state of CancelButton doubles as the close permission: closeEvent and
 * reject both consult FormCloseQuery, so once Cancel is disabled neither the close button nor
 * Escape closes the window. Cancel stops nothing itself; it triggers the main action.
 */
#include "CheckDlg.h"

#include "ConsoleImages.h"
#include "FormFont.h"
#include "LinkLabel.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>

TCheckForm::TCheckForm(QWidget* parent, QAction* mainAction) : QDialog(parent), m_mainAction(mainAction) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(orveld::FormFont());

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setHorizontalSpacing(12);
    layout->setVerticalSpacing(4);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(64, 64);
    Image1->setPixmap(productPicture(64));
    LinkLabel1 = new orveld::TLinkLabel(this);
    LinkLabel1->setObjectName(QStringLiteral("LinkLabel1"));
    LinkLabel1->SetCaption(QStringLiteral("<b>Checking for updates...</b>"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setFixedSize(253, 16);
    ProgressBar1->setTextVisible(false);
    lblDetails = new QLabel(QStringLiteral("Starting..."), this);
    lblDetails->setObjectName(QStringLiteral("lblDetails"));
    CancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setFixedSize(75, 25);
    connect(CancelButton, &QPushButton::clicked, this, &TCheckForm::CancelButtonClick);

    // The picture spans rows 0 to 3 of column 0, and row 3 takes the stretch, so extra height goes
    // below the bottom row.
    layout->addWidget(Image1, 0, 0, 4, 1, Qt::AlignTop);
    layout->addWidget(LinkLabel1, 0, 1);
    layout->addWidget(ProgressBar1, 1, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblDetails, 1);
    bottom->addWidget(CancelButton);
    layout->addLayout(bottom, 2, 1);
    layout->setRowStretch(3, 1);

    FormCreate();
    resize(345, 93);
    CancelButton->setFocus();
}

void TCheckForm::FormCreate() {
    setWindowTitle(QCoreApplication::applicationName());
}

void TCheckForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TCheckForm::FormShow() {
    // Each show the program requests resets the progress to 0 and re-enables Cancel, so one dialog
    // can be shown again for a new pass.
    ProgressBar1->setValue(0);
    CancelButton->setEnabled(true);
    CancelButton->setFocus();
}

void TCheckForm::CancelButtonClick() {
    // With a null action, Cancel does nothing.
    if (m_mainAction)
        m_mainAction->trigger();
}

bool TCheckForm::FormCloseQuery() const {
    // Enabled Cancel means the pass can still be stopped; disabled means the window refuses to
    // close.
    return CancelButton->isEnabled();
}

void TCheckForm::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery())
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void TCheckForm::keyPressEvent(QKeyEvent* event) {
    // No Escape action: hiding the dialog would leave the pass running behind a
    // disabled main window with nothing to cancel it. Cancel stops the pass.
    if (event->matches(QKeySequence::Cancel)) {
        // Accepting here keeps Escape from QDialog::keyPressEvent, which would otherwise call
        // reject.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TCheckForm::reject() {
    if (FormCloseQuery())
        QDialog::reject();
}

void TCheckForm::SetCheckCount(int Count) {
    // With a count of 0 the bar, whose minimum is 0, shows Qt's busy indicator instead of a
    // fraction.
    ProgressBar1->setMaximum(Count);
}

void TCheckForm::DisableCancel() {
    CancelButton->setEnabled(false);
}

void TCheckForm::StepProgress(int N) {
    // QProgressBar ignores a value outside its range, so a step past the count leaves the value
    // unchanged. With count 5 and value 3, StepProgress(2) shows "5 of 5 checks done".
    ProgressBar1->setValue(ProgressBar1->value() + N);
    lblDetails->setText(
        QStringLiteral("%1 of %2 checks done").arg(ProgressBar1->value()).arg(ProgressBar1->maximum()));
    // repaint paints at once rather than waiting for the event loop, so the text changes even
    // while the caller keeps the GUI thread busy.
    lblDetails->repaint();
}
