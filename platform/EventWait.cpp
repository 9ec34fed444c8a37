/*
 * Hands the wait to the clock in use, whose callback spends the given duration in a nested event
 * loop.
 */
#include "EventWait.h"

#include "Clock.h"

#include <QEventLoop>
#include <QTimer>

namespace orveld {

void SleepProcessingEvents(int ms) {
    Clock::current().sleep(std::chrono::milliseconds(ms), [](std::chrono::milliseconds duration) {
        QEventLoop loop;
        QTimer::singleShot(duration, &loop, &QEventLoop::quit);
        loop.exec();
    });
}

} // namespace orveld
