#pragma once

// Time passing at once for code whose timers read the clock on each tick: the
// test moves its ManualClock on, then lets the timers that still run tick once,
// instead of waiting for them in real time.

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QTimerEvent>

namespace testsupport {

// What is pending runs first (it may start or stop a timer); then every timer
// among `owner`'s children that still runs ticks once, as its next tick would;
// then what those ticks posted runs.
inline void tickRunningTimers(QObject& owner) {
    QCoreApplication::processEvents();
    QList<QPointer<QTimer>> running;
    for (QTimer* timer : owner.findChildren<QTimer*>())
        if (timer->isActive())
            running.append(timer);
    for (const QPointer<QTimer>& timer : running)
        if (timer && timer->isActive()) {
            QTimerEvent tick(timer->timerId());
            QCoreApplication::sendEvent(timer, &tick);
        }
    QCoreApplication::processEvents();
}

} // namespace testsupport
