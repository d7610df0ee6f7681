#include "app/TransferMonitor.h"

#include <mutex>
#include <utility>

#include <QMetaObject>

namespace zelu {

// What the transfer threads leave for the main thread: the newest report, and whether
// the main thread was already asked to come and look. `monitor` is cleared under the
// mutex when the monitor goes, so no thread posts to it afterwards.
struct TransferMonitor::Inbox {
    std::mutex mutex;
    TransferMonitor* monitor = nullptr;
    std::optional<TransferProgress> latest;
    bool called = false;
};

TransferMonitor::TransferMonitor(std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), inbox_(std::make_shared<Inbox>()) {
    tick_.setInterval(interval);
    connect(&tick_, &QTimer::timeout, this, &TransferMonitor::take);
    inbox_->monitor = this;
    scope_ = std::make_unique<TransferObserverScope>([inbox = inbox_](const TransferProgress& progress) {
        std::lock_guard lock(inbox->mutex);
        if (!inbox->monitor) return;
        inbox->latest = progress;
        if (inbox->called) return;
        inbox->called = true;
        // Only the first report after a quiet spell costs a queued call; the ones after
        // it wait for the main thread's next tick.
        TransferMonitor* monitor = inbox->monitor;
        QMetaObject::invokeMethod(monitor, [monitor] { monitor->wake(); }, Qt::QueuedConnection);
    });
}

TransferMonitor::~TransferMonitor() {
    {
        std::lock_guard lock(inbox_->mutex);
        inbox_->monitor = nullptr;  // posted calls not yet run go with this object
    }
    scope_.reset();
}

void TransferMonitor::wake() {
    take();
    if (!tick_.isActive()) tick_.start();
}

void TransferMonitor::take() {
    std::optional<TransferProgress> report;
    {
        std::lock_guard lock(inbox_->mutex);
        report = std::exchange(inbox_->latest, std::nullopt);
        if (!report) {
            // A quiet tick: stop ticking until the next report calls again.
            inbox_->called = false;
            tick_.stop();
            return;
        }
    }
    const bool complete = report->totalBytes > 0 && report->doneBytes >= report->totalBytes;
    if (complete) return show(std::nullopt);
    const bool sameTransfer = current_ && current_->path == report->path && current_->direction == report->direction &&
                              report->doneBytes >= current_->doneBytes;
    if (!sameTransfer) {
        startBytes_ = report->doneBytes;
        started_.start();
    }
    const double seconds = started_.elapsed() / 1000.0;
    const double rate = seconds > 0.2 ? (report->doneBytes - startBytes_) / seconds : 0;
    show(TransferState{report->direction, report->path, report->doneBytes, report->totalBytes, rate});
}

void TransferMonitor::clear() {
    {
        std::lock_guard lock(inbox_->mutex);
        inbox_->latest.reset();
    }
    show(std::nullopt);
}

void TransferMonitor::show(std::optional<TransferState> state) {
    if (state == current_) return;
    current_ = std::move(state);
    emit changed();
}

}  // namespace zelu
