#pragma once

// TAskConfirmationForm: the modal question whether a newly found version is to
// be installed now. It shows a short markup text with links, can unfold a
// details area with the release notes and an optional "remember my choice" box,
// and can answer "install" by itself after a countdown. It knows nothing about
// versions or downloads: the caller builds the texts and reads the answers.
//
// Use: create it (no parent needed), optionally SetRemember, SetRememberOffered,
// SetAutoContinue and SetReleaseNotes, then Ask once; afterwards read Remember
// and RememberOffered, and delete the dialog.
//
// Links whose address is http or https open in the user's browser; "#details"
// in any of the texts unfolds or folds the details. Any use of the details
// toggle, and any key or click in the dialog, stops the countdown; the seconds
// left show on the install button and in its accessible description. Each tick
// of the countdown reads the programs' clock (Clock::current().steady()), so the
// count keeps to its deadline and a test's clock can stand in for the seconds.
//
// GUI thread only. Ask runs a nested event loop until the dialog closes.

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QString>

#include <chrono>
#include <map>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace orveld {

class TLinkLabel;

// The application's window icon at 32 pixels, or a standard update picture
// when it has none: a blank square beside a question or a progress bar says
// nothing.
QPixmap ApplicationPicture(const QWidget& widget);

// Modal results of Ask.
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

class TAskConfirmationForm : public QDialog {
    Q_OBJECT

public:
    explicit TAskConfirmationForm(QWidget* parent = nullptr);
    ~TAskConfirmationForm() override;

    // Plays the question sound first when Sounds is set, shows Caption and the
    // markup Text and waits for the answer: mrOk when accepted (by the button,
    // Enter or the countdown), mrCancel when refused or closed.
    int Ask(const QString& Caption, const QString& Text, bool Sounds);

    // Whether the remember box may be shown when the details are unfolded.
    bool RememberOffered() const { return m_rememberOffered; }
    void SetRememberOffered(bool Value) { m_rememberOffered = Value; }
    // The remember answer: the box is ticked and shown, that is offered and
    // unfolded when the dialog closed.
    bool Remember() const;
    // Ticks the box beforehand, with an earlier answer.
    void SetRemember(bool Value);

    // Stops any countdown; when Enabled, the dialog accepts by itself DelayMs
    // (at least one second, counted from the showing) later.
    void SetAutoContinue(bool Enabled, int DelayMs);
    // The line shown under the question when unfolded; empty shows none.
    void SetReleaseNotes(const QString& Notes);
    void ShowDetails(bool Unfold);
    bool Unfolded() const;

    // Seconds left before the dialog accepts by itself.
    int Countdown() const { return m_countdown; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void Image2Click();
    void Timer1Timer();
    void startCountdown();
    void stopCountdown();
    void LinkLabelLinkClick(TLinkLabel* Sender, QString URI, QString Text, QString Target);

    // Anchoring as the window's controls keep it: when a container's height
    // changes, a child anchored to the bottom moves with the bottom edge, and one
    // anchored to top and bottom grows.
    enum Anchor : unsigned { akTop = 1, akBottom = 2 };
    void setAnchors(QWidget* control, unsigned anchors) { m_anchors[control] = anchors; }
    void heightChanged(QWidget* container, int delta);
    void setClientHeight(int height);
    void showToggleState(bool unfolded);

    QWidget* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    TLinkLabel* LinkLabel1 = nullptr;
    TLinkLabel* LinkLabel2 = nullptr;
    QWidget* Panel2 = nullptr;
    QLabel* Image2 = nullptr;
    TLinkLabel* LinkLabel3 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button1 = nullptr;
    QWidget* Bevel1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QTimer* Timer1 = nullptr;
    QObject* m_activity = nullptr; // sees keys and clicks while the dialog is shown
    QList<QIcon> ImageList1;

    QString m_installCaption; // Button2's caption without its "..."
    int m_countdown = 0;
    std::chrono::steady_clock::time_point m_deadline; // when the countdown accepts
    bool m_rememberOffered = false;
    std::map<QWidget*, unsigned> m_anchors;
};

} // namespace orveld
