/*
 * Builds the fixed-size progress dialog and carries out the UpdatePrompt calls that an UpdateRun
 * makes while it executes. Run(request) needs a Component and no other run in progress. It
 * replaces the component's Work and OpenDocument events with this form's OnWork and OpenDocument,
 * then executes an UpdateRun that lives on its own stack, and keeps m_run pointing at that run so
 * Cancel can reach it. The run drives the window through ShowProgress, Progress, SetStatus,
 * Confirm, Acknowledge, ShowError and HideProgress. Acknowledge blocks in a nested event loop,
 * which ends when the OK button, Escape or the close box calls acknowledge(), or when the
 * application quits.
 */
#include "SimpleWebUpdate.h"

#include "DialogService.h"
#include "FormFont.h"
#include "HttpClient.h"
#include "InstallWebUpdate.h"
#include "Sound.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QUrl>

namespace orveld {

// Places every control at fixed pixel positions in a 294x155 dialog. Panel1 is the white upper
// area, and Panel2 is a 1-pixel rule on its last row (y 107 in a panel 108 high).
TSimpleWebUpdateForm::TSimpleWebUpdateForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SimpleWebUpdateForm"));
    setWindowTitle(QStringLiteral("Web Update"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::WindowContextHelpButtonHint);
    setFont(FormFont());
    setFixedSize(294, 155);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 294, 108);
    Panel1->setAutoFillBackground(true);
    QPalette white = Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(white);

    Panel2 = new QWidget(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(0, 107, 294, 1);
    Panel2->setAutoFillBackground(true);
    QPalette rule = Panel2->palette();
    // The rule takes the Mid colour from the dialog's own palette, not from the white palette just
    // set on Panel1.
    rule.setColor(QPalette::Window, palette().color(QPalette::Mid));
    Panel2->setPalette(rule);

    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(12, 12, 32, 32);

    auto plainLabel = [](QWidget* container, const char* name, QRect geometry) {
        auto* label = new QLabel(container);
        label->setObjectName(QLatin1String(name));
        label->setTextFormat(Qt::PlainText); // titles and versions are shown as they are
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setGeometry(geometry);
        return label;
    };
    lblName = plainLabel(Panel1, "lblName", QRect(56, 20, 226, 28));
    lblDesc = plainLabel(Panel1, "lblDesc", QRect(56, 50, 226, 28));

    ProgressBar1 = new QProgressBar(Panel1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(56, 82, 226, 14);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(12, 125, 16, 16);
    Image2->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(16, 16));

    // lblInfo shares the bottom row with the busy icon Image2. Progress moves it to the right of
    // the icon while a transfer runs, so it stays on one line.
    lblInfo = plainLabel(this, "lblInfo", QRect(12, 126, 186, 16));
    lblInfo->setWordWrap(false);

    Button1 = new QPushButton(this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(206, 121, 77, 25);
    // The lambdas use this form as the connection context, so the connections end when the form is
    // destroyed.
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    IdHTTP1 = new HttpClient(this);

    // The parent is looked up each time a box is shown, because Component is set only after
    // construction.
    ShowErrorBox = [this](const QString& caption, const QString& text) {
        MessageRequest request;
        request.parent = Component ? Component->OwnerForm() : nullptr;
        request.icon = QMessageBox::Critical;
        request.caption = caption;
        request.text = text;
        DialogService::current().showMessage(request);
    };
    // Queued, so the quit is handled by the event loop after Run has returned its result, not
    // inside the run's call stack.
    TerminateApplication = [] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    };
    OpenDocument = [](const QString& fileName) {
        return DialogService::current().openUrl(QUrl::fromLocalFile(fileName));
    };

    // FormCreate
    Image1->setPixmap(ApplicationPicture(*this));
    AutoRestart = true;
    Image2->setVisible(false);
    // Starts in Cancel mode; setButtonMode also clears Acknowledged.
    setButtonMode(false);
}

TSimpleWebUpdateForm::~TSimpleWebUpdateForm() = default;

bool TSimpleWebUpdateForm::IsRunning() {
    return UpdateRun::IsRunning();
}

void TSimpleWebUpdateForm::SetReadTimeout(std::chrono::milliseconds timeout) {
    IdHTTP1->SetReadTimeout(timeout);
}

std::chrono::milliseconds TSimpleWebUpdateForm::ReadTimeout() const {
    return IdHTTP1->ReadTimeout();
}

// Without a Component, or while any run in the process is active, this returns false before asking
// the component for its request. The full result is reduced to a bool through Completed().
bool TSimpleWebUpdateForm::Run(bool Installed) {
    if (!Component || UpdateRun::IsRunning())
        return false;
    UpdateRequest request = Component->Request();
    request.Installed = Installed;
    request.AutoRestart = AutoRestart;
    return Run(request).Completed();
}

UpdateResult TSimpleWebUpdateForm::Run(const UpdateRequest& request, const IndexSource& index) {
    if (!Component || UpdateRun::IsRunning()) {
        UpdateResult refused;
        // A refusal counts as Busy when a Component exists (another run holds the process), and as
        // Failed when there is none.
        refused.Outcome = Component ? UpdateOutcome::Busy : UpdateOutcome::Failed;
        return refused;
    }
    UpdateRunEvents events = Component->RunEvents();
    // Progress goes to OnWork with this form as Sender. Documents open through the OpenDocument
    // seam, which reports false when it is unset.
    events.Work = [this](bool setupDownload, std::int64_t min, std::int64_t max) {
        if (OnWork)
            OnWork(this, setupDownload, min, max);
    };
    events.OpenDocument = [this](const QString& fileName) { return OpenDocument && OpenDocument(fileName); };

    UpdateRun run(*IdHTTP1, *this, std::move(events));
    // m_run points at the run only while Execute is on the stack. The scope guard clears it on
    // every exit, so Cancel never reaches a run that has been destroyed.
    m_run = &run;
    const auto forget = qScopeGuard([this] { m_run = nullptr; });
    m_result = run.Execute(request, index);
    // m_result is stored before termination is requested, and the default request is queued, so
    // the caller still receives the result.
    if (m_result.Terminate && TerminateApplication)
        TerminateApplication();
    return m_result;
}

// During a run, the request goes through the run, so it can also stop the next transfer from
// starting. Outside a run, it only drops a live HTTP connection.
void TSimpleWebUpdateForm::Cancel() {
    if (m_run)
        m_run->Cancel();
    else if (IdHTTP1->Connected())
        IdHTTP1->Disconnect();
}

void TSimpleWebUpdateForm::SetProductLine(const QString& text) {
    lblName->setText(text);
    // A name wider than the label wraps onto two lines, so the label moves up 4 pixels (y 20 to
    // 16) to keep both lines clear of lblDesc at y 50.
    const bool wide = QFontMetrics(lblName->font()).horizontalAdvance(text) > lblName->width();
    lblName->move(lblName->x(), wide ? 16 : 20);
}

void TSimpleWebUpdateForm::ShowProgress(const QString& text) {
    // Only the call that first shows the window resets it; while the window is visible, later
    // calls leave the progress and text alone.
    if (isVisible())
        return;
    setButtonMode(false);
    ProgressBar1->setValue(0);
    lblInfo->clear();
    lblDesc->setText(text);
    show();
    // repaint paints at once instead of waiting for the event loop.
    repaint();
    QWidget* owner = Component ? Component->OwnerForm() : nullptr;
    // The owner is disabled only when it was enabled, and it is remembered so that HideProgress
    // re-enables only a window disabled here. As a QPointer, m_disabledOwner becomes null if that
    // window is destroyed in the meantime.
    if (owner && owner->isEnabled()) {
        owner->setEnabled(false);
        m_disabledOwner = owner;
    }
}

bool TSimpleWebUpdateForm::IsShowing() const {
    return isVisible();
}

void TSimpleWebUpdateForm::SetStatus(const QString& text) {
    lblDesc->setText(text);
}

void TSimpleWebUpdateForm::HideProgress() {
    if (m_disabledOwner)
        m_disabledOwner->setEnabled(true);
    if (isVisible())
        hide();
    // Activation and focus return to the owner even when this form never disabled it.
    if (QWidget* owner = Component ? Component->OwnerForm() : nullptr) {
        owner->activateWindow();
        owner->setFocus();
    }
    m_disabledOwner = nullptr;
}

void TSimpleWebUpdateForm::Progress(TransferPhase phase, std::int64_t position, std::int64_t total) {
    // Each value passes through ScaleForBar, and both the range and the value of the bar come from
    // its result.
    const auto setBar = [this](std::int64_t value, std::int64_t maximum) {
        const BarRange bar = ScaleForBar(value, maximum);
        ProgressBar1->setRange(0, bar.Maximum);
        ProgressBar1->setValue(bar.Value);
    };
    switch (phase) {
    case TransferPhase::Ready:
        ProgressBar1->setValue(0);
        lblInfo->clear();
        break;
    case TransferPhase::Begin:
        // m_working stays true from Begin to End; closeEvent uses it to refuse closing during a
        // transfer.
        setBar(0, total);
        m_working = true;
        Image2->setVisible(true);
        // lblInfo moves 6 pixels to the right of the icon: 12 + 16 + 6 gives x 34.
        lblInfo->move(Image2->x() + Image2->width() + 6, lblInfo->y());
        break;
    case TransferPhase::Work:
        // The percentage is an integer computed in 64 bits: 512 of 2048 bytes gives "25%
        // completed".
        lblInfo->setText(QStringLiteral("%1% completed").arg(position * 100 / total));
        setBar(position, total);
        break;
    case TransferPhase::End:
        // The text is cleared only when the transfer reached its total, so an incomplete transfer
        // leaves its last percentage on view.
        if (position == total)
            lblInfo->clear();
        m_working = false;
        Image2->setVisible(false);
        lblInfo->move(Image2->x(), lblInfo->y());
        break;
    }
}

UpdateAnswer TSimpleWebUpdateForm::Confirm(const UpdateQuestion& question) {
    // A child of its own application's window, so that it stays over that window
    // and not over other programs' (a transient window); still placed as before.
    QWidget* owner = Component ? Component->OwnerForm() : nullptr;
    // The owner is the component's window; failing that, the active window unless it is this
    // dialog; failing that, this dialog when it is visible; otherwise none.
    if (!owner && QApplication::activeWindow() != this)
        owner = QApplication::activeWindow();
    if (!owner && isVisible())
        owner = this;
    TAskConfirmationForm dialog(owner);
    dialog.SetRemember(question.Remember);
    dialog.SetRememberOffered(question.RememberOffered);
    dialog.SetAutoContinue(question.AutoContinue, question.AutoDelay);
    dialog.SetReleaseNotes(question.ReleaseNotes);
    const int answer = dialog.Ask(question.Caption, question.Text, question.Sounds);
    // Only an mrOk answer accepts; the Remember choice is returned whichever button was pressed.
    return {answer == mrOk, dialog.Remember()};
}

void TSimpleWebUpdateForm::Acknowledge(const QString& text, bool sound) {
    // The text is set here only when the window is visible, because waitForAcknowledgement sets it
    // itself when it has to show the window.
    if (isVisible())
        lblDesc->setText(text);
    if (sound)
        playSound(SoundKind::Information);
    setButtonMode(true);
    waitForAcknowledgement(text);
}

void TSimpleWebUpdateForm::ShowError(const QString& caption, const QString& text, bool sound) {
    if (sound)
        playSound(SoundKind::Information);
    if (ShowErrorBox)
        ShowErrorBox(caption, text);
}

void TSimpleWebUpdateForm::waitForAcknowledgement(const QString& text) {
    // Waiting on a hidden window would never end: the user closed it earlier
    // (allowed while no transfer runs), so it comes back with the message.
    if (!isVisible()) {
        lblDesc->setText(text);
        show();
    }
    // Nothing waits when the message was already acknowledged or the application is closing down.
    if (Acknowledged || QCoreApplication::closingDown())
        return;
    QEventLoop loop;
    // aboutToQuit also ends the wait, so a quit requested elsewhere does not stay blocked behind
    // this loop.
    connect(qApp, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    // m_waitLoop lets acknowledge() quit this very loop. It is cleared after exec so that later
    // acknowledgements do not touch a loop that no longer exists.
    m_waitLoop = &loop;
    loop.exec();
    m_waitLoop = nullptr;
}

void TSimpleWebUpdateForm::acknowledge() {
    Acknowledged = true;
    if (m_waitLoop)
        m_waitLoop->quit();
}

void TSimpleWebUpdateForm::setButtonMode(bool acknowledge) {
    AcknowledgeMode = acknowledge;
    Acknowledged = false;
    Button1->setText(acknowledge ? QStringLiteral("&OK") : QStringLiteral("&Cancel"));
    // Enter and Escape press OK; neither presses Cancel.
    Button1->setAutoDefault(false);
    // Default only in OK mode, so Enter presses OK; in Cancel mode Enter presses no button.
    Button1->setDefault(acknowledge);
    if (acknowledge)
        Button1->setFocus();
}

void TSimpleWebUpdateForm::Button1Click() {
    // In Cancel mode the button drops the HTTP connection, which ends the transfer in progress; it
    // does not go through m_run as Cancel() does.
    if (AcknowledgeMode)
        acknowledge();
    else
        IdHTTP1->Disconnect();
}

void TSimpleWebUpdateForm::Timer1Timer() {
    // Stopping first makes the start-up check fire once. The guard resets InStartupRun when the
    // call returns. Without a Component, Run(true) returns false at once.
    Timer1->stop();
    InStartupRun = true;
    const auto asked = qScopeGuard([this] { InStartupRun = false; });
    if (Component)
        Component->Execute();
    else
        Run(true);
}

void TSimpleWebUpdateForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the active window, else the component's window, else the main
    // window; on the screen when none of them shows.
    QWidget* reference = QApplication::activeWindow();
    if (reference == this)
        reference = nullptr;
    if (!reference && Component)
        reference = Component->OwnerForm();
    if (!reference) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMainWindow*>(w) && w->isVisible()) {
                reference = w;
                break;
            }
    }
    const QSize size = frameGeometry().size();
    // Centred on the reference window's frame. For example, a frame at (100, 100) of 800x600 and a
    // dialog frame of 300x180 give x = 100 + 250 = 350 and y = 100 + 210 = 310.
    if (reference && reference->isVisible()) {
        // window() gives the top-level frame even when the reference is a child widget.
        const QRect r = reference->window()->frameGeometry();
        move(r.left() + (r.width() - size.width()) / 2, r.top() + (r.height() - size.height()) / 2);
    } else if (const QScreen* s = screen()) {
        const QRect r = s->availableGeometry();
        move(r.left() + (r.width() - size.width()) / 2, r.top() + (r.height() - size.height()) / 2);
    }
}

void TSimpleWebUpdateForm::closeEvent(QCloseEvent* event) {
    // Closing is refused while a transfer runs. In OK mode the close box acknowledges but keeps
    // the window, which the run's HideProgress hides later.
    if (m_working) {
        event->ignore();
        return;
    }
    if (AcknowledgeMode) {
        acknowledge();
        event->ignore();
        return;
    }
    event->accept(); // hides the window; the run goes on
}

void TSimpleWebUpdateForm::reject() {
    // Escape: acknowledges in OK mode; the Cancel button it does not press.
    if (AcknowledgeMode)
        acknowledge();
}

} // namespace orveld
