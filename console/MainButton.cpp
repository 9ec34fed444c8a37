/*
 * Keeps the main button's mode and a one-second timer. In exit mode the timer rewrites the
 * action's caption with the seconds left until a fixed deadline, and it fires OnCountdownEnd at
 * zero.
 */
#include "MainButton.h"

#include "Clock.h"

#include <QAction>
#include <QTimer>

TMainButton::TMainButton(QAction* action, QObject* parent) : QObject(parent), m_action(action) {
    m_timer2 = new QTimer(this);
    m_timer2->setObjectName(QStringLiteral("Timer2"));
    m_timer2->setInterval(1000);
    connect(m_timer2, &QTimer::timeout, this, &TMainButton::Timer2Timer);
}

void TMainButton::Set(const QString& Caption, TMainMode Mode) {
    m_action->setText(Caption);
    m_mode = Mode;
    // Set does not add the count to the caption; the first tick does so, a second later.
    m_countdown = 10;
    if (Mode == mmExit) {
        m_timer2->start();
        m_deadline = orveld::Clock::current().steady() + std::chrono::seconds(m_countdown);
    } else {
        m_timer2->stop();
    }
}

void TMainButton::Timer2Timer() {
    m_countdown = orveld::SecondsUntil(m_deadline);
    QString caption = m_action->text();
    // The old count is cut off at " (", so "Dismiss and &Exit (9)" becomes "Dismiss and &Exit
    // (8)".
    const qsizetype cut = caption.indexOf(QStringLiteral(" ("));
    if (cut >= 0)
        caption.truncate(cut);
    m_action->setText(caption + QStringLiteral(" (%1)").arg(m_countdown));
    if (m_countdown <= 0) {
        m_timer2->stop();
        if (OnCountdownEnd)
            OnCountdownEnd();
    }
}

void TMainButton::StopCountdown() {
    m_timer2->stop();
}
