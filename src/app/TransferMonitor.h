// TransferMonitor: the file transfer in flight and how far the pass's transfers have come,
// for the views. Every download and chunk upload reports from its worker thread at the
// transport's pace; the monitor keeps only the newest report and takes it over on the
// main thread at most once per `interval`, with the rate since the transfer began. A
// complete transfer, or clear() at the end of a cycle, leaves no transfer shown.
//
// A pass tells its plan (TransferPlan) before its first transfer; from then on every
// report counts towards the pass: the bytes each file has moved and the files finished,
// of the plan. clear() between passes forgets the pass.
//
//   TransferMonitor monitor(std::chrono::milliseconds(250));
//   connect(&monitor, &TransferMonitor::changed, view, [&] { show(monitor.current()); });
//
// It installs the process-wide transfer observer for its lifetime, so one exists at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "service/TransferProgress.h"

namespace zelu {

struct TransferState {
    TransferProgress::Direction direction = TransferProgress::Direction::Download;
    std::string path;
    std::int64_t doneBytes = 0;
    std::int64_t totalBytes = 0;  // 0 when not known
    double bytesPerSecond = 0;    // 0 until it can be told
    bool operator==(const TransferState&) const = default;
};

// How far a pass's planned transfers have come: files finished and bytes moved, each of
// the plan's total.
struct PassTransfers {
    std::int64_t doneFiles = 0;
    std::int64_t files = 0;
    std::int64_t doneBytes = 0;
    std::int64_t bytes = 0;
    bool operator==(const PassTransfers&) const = default;
};

class TransferMonitor : public QObject {
    Q_OBJECT
public:
    explicit TransferMonitor(std::chrono::milliseconds interval, QObject* parent = nullptr);
    ~TransferMonitor() override;

    const std::optional<TransferState>& current() const { return current_; }
    // The pass's transfers while its plan has any; none before the plan or after clear().
    const std::optional<PassTransfers>& pass() const { return pass_; }
    // Nothing is in flight any more (a pass or the cycle ended, perhaps in the middle of a
    // file): the transfer and the pass's count go.
    void clear();

signals:
    void changed();

private:
    struct Inbox;
    void wake();
    void take();
    void show(std::optional<TransferState> state, std::optional<PassTransfers> pass);

    std::shared_ptr<Inbox> inbox_;
    std::unique_ptr<TransferObserverScope> scope_;
    QTimer tick_;
    std::optional<TransferState> current_;
    std::optional<PassTransfers> pass_;
    // Where and when the shown transfer began, for its rate.
    std::int64_t startBytes_ = 0;
    QElapsedTimer started_;
};

}  // namespace zelu
