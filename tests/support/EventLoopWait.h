#pragma once

// Waiting in a test for something the event loop brings about.

#include <QElapsedTimer>
#include <QTest>

#include <functional>

namespace testsupport {

// Runs the event loop until `done` holds; false after `ms`. Unlike
// QTest::qWaitFor, each pass also runs what the pass itself posted, as the
// nested loops of the code under test expect.
inline bool waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace testsupport
