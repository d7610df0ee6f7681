// Runs blocking work (service calls, a sync pass) on a worker thread and hands its
// outcome back to the main thread.
//
// The work runs inside a CancelScope of the given token, so cancel() makes its requests
// fail with TransportError(Cancelled). `done` runs on `context`'s thread through its
// event loop, and not at all once `context` is destroyed.
//
//   runInBackground(this, pool, token, [api] { return api.me(); },
//                   [this](Outcome<DesktopMe> o) { if (o.error) fail(describe(o.error)); else use(*o.value); });
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "service/Cancellation.h"

namespace zelu {

struct Done {};  // the value of work that returns nothing

template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// An error's user-facing text: what() of a std::exception (an APIError's message).
QString describe(const std::exception_ptr& error);
// The same text for a line of its own: one with no Persian in it (a server's English
// detail, a system or JSON reader's message) gets a Persian lead-in that says what
// kind of message follows.
QString describeWithLeadIn(const std::exception_ptr& error);
// A described error, with the lead-in of an error of unknown kind where it has no Persian.
QString introducedError(const QString& text);
bool isCancellation(const std::exception_ptr& error);

template <class Work>
using WorkResult = std::conditional_t<std::is_void_v<std::invoke_result_t<Work>>, Done, std::invoke_result_t<Work>>;

template <class Work, class Finish>
void runInBackground(QObject* context, QThreadPool* pool, std::shared_ptr<CancelToken> token, Work work,
                     Finish done) {
    using T = WorkResult<Work>;
    auto* watcher = new QFutureWatcher<Outcome<T>>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::move(done)]() mutable {
                         Outcome<T> outcome = watcher->result();
                         watcher->deleteLater();
                         done(std::move(outcome));
                     });
    watcher->setFuture(QtConcurrent::run(pool, [token = std::move(token), work = std::move(work)]() mutable {
        CancelScope scope(token);
        Outcome<T> outcome;
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
                work();
                outcome.value = Done{};
            } else {
                outcome.value = work();
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    }));
}

}  // namespace zelu
