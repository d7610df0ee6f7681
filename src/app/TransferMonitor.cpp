#include "app/TransferMonitor.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include <QMetaObject>

namespace zelu {

namespace {

// One file of the pass as the reports have shown it so far.
struct CountedFile {
    std::int64_t doneBytes = 0;
    bool finished = false;
};

std::string countedKey(const TransferProgress& progress) {
    return (progress.direction == TransferProgress::Direction::Upload ? "u:" : "d:") + progress.path;
}

}  // namespace

// What the transfer threads leave for the main thread: the newest report, the pass's
// count so far, and whether the main thread was already asked to come and look.
// `monitor` is cleared under the mutex when the monitor goes, so no thread posts to it
// afterwards.
struct TransferMonitor::Inbox {
    std::mutex mutex;
    TransferMonitor* monitor = nullptr;
    std::optional<TransferProgress> latest;
    std::optional<PassTransfers> pass;
    std::map<std::string, CountedFile> counted;
    bool passChanged = false;
    bool called = false;

    // Under the mutex. A file moves its bytes once however often it reports, and is
    // finished once; a download tried again from its start moves no new bytes until it
    // passes where it was. A file that grew since the scan does not take the count past
    // the plan.
    void count(const TransferProgress& progress) {
        if (!pass) return;
        CountedFile& file = counted[countedKey(progress)];
        if (progress.doneBytes > file.doneBytes) {
            pass->doneBytes = std::min(pass->bytes, pass->doneBytes + progress.doneBytes - file.doneBytes);
            file.doneBytes = progress.doneBytes;
            passChanged = true;
        }
        if (!file.finished && progress.totalBytes > 0 && progress.doneBytes >= progress.totalBytes) {
            file.finished = true;
            pass->doneFiles = std::min(pass->files, pass->doneFiles + 1);
            passChanged = true;
        }
    }

    void plan(const TransferPlan& plan) {
        counted.clear();
        pass = plan.files > 0 ? std::optional(PassTransfers{0, plan.files, 0, plan.bytes}) : std::nullopt;
        passChanged = true;
    }

    // Under the mutex: asks the main thread to look, unless it was asked already. Only
    // the first report after a quiet spell costs a queued call; the ones after it wait
    // for the main thread's next tick.
    void call() {
        if (called || !monitor) return;
        called = true;
        TransferMonitor* target = monitor;
        QMetaObject::invokeMethod(target, [target] { target->wake(); }, Qt::QueuedConnection);
    }
};

TransferMonitor::TransferMonitor(std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), inbox_(std::make_shared<Inbox>()) {
    tick_.setInterval(interval);
    connect(&tick_, &QTimer::timeout, this, &TransferMonitor::take);
    inbox_->monitor = this;
    scope_ = std::make_unique<TransferObserverScope>(
        [inbox = inbox_](const TransferProgress& progress) {
            std::lock_guard lock(inbox->mutex);
            if (!inbox->monitor) return;
            inbox->latest = progress;
            inbox->count(progress);
            inbox->call();
        },
        [inbox = inbox_](const TransferPlan& plan) {
            std::lock_guard lock(inbox->mutex);
            if (!inbox->monitor) return;
            inbox->plan(plan);
            inbox->call();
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
    std::optional<PassTransfers> pass = pass_;
    {
        std::lock_guard lock(inbox_->mutex);
        report = std::exchange(inbox_->latest, std::nullopt);
        const bool passChanged = std::exchange(inbox_->passChanged, false);
        if (!report && !passChanged) {
            // A quiet tick: stop ticking until the next report calls again.
            inbox_->called = false;
            tick_.stop();
            return;
        }
        if (passChanged) pass = inbox_->pass;
    }
    if (!report) return show(current_, pass);
    const bool complete = report->totalBytes > 0 && report->doneBytes >= report->totalBytes;
    if (complete) return show(std::nullopt, pass);
    const bool sameTransfer = current_ && current_->path == report->path && current_->direction == report->direction &&
                              report->doneBytes >= current_->doneBytes;
    if (!sameTransfer) {
        startBytes_ = report->doneBytes;
        started_.start();
    }
    const double seconds = started_.elapsed() / 1000.0;
    const double rate = seconds > 0.2 ? (report->doneBytes - startBytes_) / seconds : 0;
    show(TransferState{report->direction, report->path, report->doneBytes, report->totalBytes, rate}, pass);
}

void TransferMonitor::clear() {
    {
        std::lock_guard lock(inbox_->mutex);
        inbox_->latest.reset();
        inbox_->pass.reset();
        inbox_->counted.clear();
        inbox_->passChanged = false;
    }
    show(std::nullopt, std::nullopt);
}

void TransferMonitor::show(std::optional<TransferState> state, std::optional<PassTransfers> pass) {
    if (state == current_ && pass == pass_) return;
    current_ = std::move(state);
    pass_ = std::move(pass);
    emit changed();
}

}  // namespace zelu
