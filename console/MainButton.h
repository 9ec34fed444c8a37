#pragma once

// The console's main button: InstallUpdatesAction (shown by InstallButton and
// the check dialog's Cancel) in one of five modes, and the exit countdown of
// mode 4. Its caption is the action's text; in mode 4 it counts down every
// second, "Dismiss and &Exit (9)" to "(0)", and then calls OnCountdownEnd.
// Any other mode stops the countdown; every Set starts the count afresh. Each
// tick reads the programs' clock (Clock::current().steady()): the window closes
// ten seconds after mode 4 began however late the ticks come, and a test's
// clock can stand in for the seconds. GUI thread only.

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QAction;
class QTimer;

// What pressing the main button does: start installing all updates; stop the
// check pass; stop the install pass; stop waiting for a setup; close.
enum TMainMode { mmIdle = 0, mmChecking = 1, mmInstalling = 2, mmWaiting = 3, mmExit = 4 };

class TMainButton : public QObject {
    Q_OBJECT

public:
    // `action`: the main button's action; its text is the caption.
    TMainButton(QAction* action, QObject* parent);

    void Set(const QString& Caption, TMainMode Mode);
    TMainMode Mode() const { return m_mode; }
    int Countdown() const { return m_countdown; }
    // One second of the countdown (Timer2's tick).
    void Timer2Timer();
    // Stops the countdown where it stands; the mode stays.
    void StopCountdown();

    // The countdown reached 0.
    std::function<void()> OnCountdownEnd;

private:
    QAction* m_action;
    QTimer* m_timer2;
    TMainMode m_mode = mmIdle;
    int m_countdown = 10;
    std::chrono::steady_clock::time_point m_deadline; // when the countdown ends
};
