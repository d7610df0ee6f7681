#include "app/AutoSyncLoop.h"

#include "app/SyncCycle.h"

namespace zelu {

AutoSyncLoop::AutoSyncLoop(QUuid generation, std::chrono::milliseconds pause, CycleFactory makeCycle,
                           QObject* parent)
    : QObject(parent), generation_(generation), pauseLength_(pause), makeCycle_(std::move(makeCycle)) {
    connect(&pause_, &ContinuousTimer::timeout, this, &AutoSyncLoop::runCycle);
}

void AutoSyncLoop::start() { runCycle(); }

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
    cycle->start();
}

void AutoSyncLoop::onCycleFinished() {
    if (token_->isCancelled()) return end();
    pause_.start(pauseLength_);
}

void AutoSyncLoop::end() {
    if (ended_) return;
    ended_ = true;
    emit ended(generation_);
    deleteLater();
}

}  // namespace zelu
