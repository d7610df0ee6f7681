// Spins the Qt event loop until a condition holds, for tests of code that reports back
// through queued signals.
//
//   ASSERT_TRUE(waitUntil([&] { return !vm.isSyncing(); }));
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace zelu::testing {

// Runs the event loop until `done` holds or `timeoutMs` passes; returns `done()`.
template <class Predicate>
bool waitUntil(Predicate done, int timeoutMs = 30000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace zelu::testing
