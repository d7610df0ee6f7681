/*
 * Runs sync cycles one after another: runCycle() builds and starts a cycle, its finished signal
 * starts the pause, and the pause's timeout or a due change leads back to runCycle(). Whether the
 * pause timer is active tells the methods if the loop is waiting, and the shared token tells them
 * to stop. Each way out passes through end().
 */
#include "app/AutoSyncLoop.h"

#include <QPointer>

#include "app/ChangeTrigger.h"
#include "app/SyncCycle.h"

namespace zelu {

AutoSyncLoop::AutoSyncLoop(QUuid generation, std::chrono::milliseconds pause, CycleFactory makeCycle,
                           QObject* parent)
    : QObject(parent), generation_(generation), pauseLength_(pause), makeCycle_(std::move(makeCycle)) {
    connect(&pause_, &ContinuousTimer::timeout, this, &AutoSyncLoop::runCycle);
}

ChangeTrigger* AutoSyncLoop::watchChanges(ChangeTracker::Timing timing, ChangeWatcherOptions options) {
    trigger_ = new ChangeTrigger(timing, options, this);
    connect(trigger_, &ChangeTrigger::changesDue, this, &AutoSyncLoop::wakeEarly);
    return trigger_;
}

void AutoSyncLoop::start() { runCycle(); }

void AutoSyncLoop::wakeEarly() {
    // No active pause means that a cycle is running or the loop has not started, so this never
    // puts a second cycle beside a running one.
    if (!pause_.isActive() || token_->isCancelled()) return;
    pause_.stop();
    runCycle();
}

void AutoSyncLoop::cancel() {
    token_->cancel();
    if (pause_.isActive()) {
        pause_.stop();
        end();
    }
}

void AutoSyncLoop::runCycle() {
    if (token_->isCancelled()) return end();
    SyncCycle* cycle = makeCycle_(token_);
    connect(cycle, &SyncCycle::finished, this, &AutoSyncLoop::onCycleFinished);
    // Connected before start(), so the trigger misses none of the cycle's signals.
    if (trigger_) follow(cycle);
    cycle->start();
}

// The trigger learns what each pass covered, so the pass's own writes start nothing.
void AutoSyncLoop::follow(SyncCycle* cycle) {
    trigger_->cycleStarting();
    // If the trigger is gone by the time a pass asks, the hint is false and the pass does not
    // count on an unchanged folder.
    cycle->setHints([trigger = QPointer<ChangeTrigger>(trigger_)](const SyncFolderConfig& binding) {
        return PassHints{trigger && trigger->unchangedSinceLastPass(binding)};
    });
    connect(cycle, &SyncCycle::passStarting, trigger_, &ChangeTrigger::passStarting);
    connect(cycle, &SyncCycle::passSucceeded, trigger_, &ChangeTrigger::passSucceeded);
    connect(cycle, &SyncCycle::passFailed, trigger_, &ChangeTrigger::passFailed);
    // A pass that left paths out still went through: what its lines name is its own.
    connect(cycle, &SyncCycle::passSkippedPaths, trigger_,
            [trigger = trigger_](const SyncFolderConfig& binding, const SyncSummary& summary, const QString&) {
                trigger->passSucceeded(binding, summary);
            });
}

void AutoSyncLoop::onCycleFinished() {
    if (token_->isCancelled()) return end();
    // The pause starts before the trigger may report again, because wakeEarly() ignores changes
    // while no pause is active.
    pause_.start(pauseLength_);
    if (trigger_) trigger_->cycleFinished();
}

void AutoSyncLoop::end() {
    if (ended_) return;
    ended_ = true;
    emit ended(generation_);
    // Deferred, because end() can be running inside a signal from the loop's own timer or from a
    // cycle.
    deleteLater();
}

}  // namespace zelu
