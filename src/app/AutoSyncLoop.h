// AutoSyncLoop: the automatic sync loop, a cycle, a pause, a cycle, ... until cancelled.
//
// The first cycle starts at once; each pause runs from the end of one cycle to the
// start of the next on a clock that keeps counting while the computer sleeps.
// cancel() cancels the token of the running cycle (its pass ends at its next request)
// and ends the loop at once when it is pausing, else when the cycle has finished.
// ended() carries the generation the loop was started with; the loop deletes itself
// afterwards. With watchChanges(), a change in a bound folder ends the pause early
// (see ChangeTrigger).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QObject>
#include <QUuid>

#include "platform/ContinuousTimer.h"
#include "service/Cancellation.h"
#include "sync/watch/ChangeTracker.h"

namespace zelu {

class ChangeTrigger;
class SyncCycle;

class AutoSyncLoop : public QObject {
    Q_OBJECT
public:
    // Builds a cycle (not yet started) that runs under the given token.
    using CycleFactory = std::function<SyncCycle*(std::shared_ptr<CancelToken>)>;

    AutoSyncLoop(QUuid generation, std::chrono::milliseconds pause, CycleFactory makeCycle,
                 QObject* parent = nullptr);

    // Lets changes in watched folders end the pause; call before start(). Returns the
    // trigger (a child of the loop), whose watch() names the folders.
    ChangeTrigger* watchChanges(ChangeTracker::Timing timing, ChangeWatcherOptions options);

    void start();
    void cancel();
    // Ends the pause now and runs the next cycle; ignored while a cycle runs.
    void wakeEarly();
    QUuid generation() const { return generation_; }

signals:
    void ended(QUuid generation);

private:
    void runCycle();
    void follow(SyncCycle* cycle);
    void onCycleFinished();
    void end();

    QUuid generation_;
    std::chrono::milliseconds pauseLength_;
    CycleFactory makeCycle_;
    std::shared_ptr<CancelToken> token_ = std::make_shared<CancelToken>();
    ContinuousTimer pause_;
    ChangeTrigger* trigger_ = nullptr;
    bool ended_ = false;
};

}  // namespace zelu
