// The sync scheduler: the automatic loop, requested cycles and the merge of pass results.
#include <QDateTime>
#include <QLocale>

#include "app/AppTexts.h"
#include "app/BackgroundTask.h"
#include "app/AutoSyncLoop.h"
#include "app/ChangeTrigger.h"
#include "app/DesktopViewModel.h"
#include "app/DisplayTexts.h"
#include "app/StatusMerge.h"
#include "app/SyncCycle.h"
#include "sync/records/SyncTexts.h"

namespace zelu {

void DesktopViewModel::startSync() {
    if (!isPaired_) {
        setErrorMessage(texts::connectDeviceFirst);
        return;
    }
    if (!hasFolder()) {
        setErrorMessage(texts::bindFolderFirst);
        return;
    }
    stopSync();
    syncGeneration_ = QUuid::createUuid();
    setIsSyncing(true);
    setStatus(texts::autoSyncOn);

    auto* loop = new AutoSyncLoop(
        syncGeneration_, options_.syncPause,
        [this, generation = syncGeneration_](std::shared_ptr<CancelToken> token) { return makeCycle(token, generation); },
        this);
    connect(loop, &AutoSyncLoop::ended, this, [this](QUuid generation) {
        // Only the newest loop may report that syncing stopped.
        if (generation == syncGeneration_) setIsSyncing(false);
    });
    if (options_.watchFolders) watchChanges(*loop);
    syncTask_ = loop;
    loop->start();
}

void DesktopViewModel::watchChanges(AutoSyncLoop& loop) {
    ChangeTrigger* trigger = loop.watchChanges({options_.watchQuiet, options_.watchLongest}, {options_.maxWatchedFolders});
    connect(trigger, &ChangeTrigger::notice, this, [this, generation = loop.generation()](const QString& message) {
        if (generation != syncGeneration_) return;  // a stopped loop's watch has nothing to say
        setStatus(message);
        emit watchNotice(message);
    });
    SyncFolderList enabled;
    for (const SyncFolderConfig& binding : syncFolders_)
        if (binding.isEnabled) enabled.push_back(binding);
    trigger->watch(enabled);
}

void DesktopViewModel::stopSync() {
    syncGeneration_ = QUuid::createUuid();
    if (syncTask_) syncTask_->cancel();
    syncTask_ = nullptr;
    setIsSyncing(false);
    setStatus(texts::syncStopped);
}

void DesktopViewModel::syncNow() {
    if (isSyncing_) return;
    if (!isPaired_) {
        setErrorMessage(texts::connectFirstShort);
        return;
    }
    setIsSyncing(true);
    ++requestedCycles_;
    // Runs under the controller's own token: stopSync() does not cancel it.
    SyncCycle* cycle = makeCycle(lifetimeToken_, std::nullopt);
    connect(cycle, &SyncCycle::finished, this, &DesktopViewModel::onRequestedCycleFinished);
    cycle->start();
}

void DesktopViewModel::onRequestedCycleFinished() {
    --requestedCycles_;
    // An automatic loop started meanwhile keeps `isSyncing` (else it would run unseen
    // and could not be stopped from the views), and so does another requested cycle.
    if (!syncTask_ && requestedCycles_ == 0) setIsSyncing(false);
}

SyncCycle* DesktopViewModel::makeCycle(std::shared_ptr<CancelToken> token, std::optional<QUuid> loopGeneration) {
    SyncFolderList enabled;
    for (const SyncFolderConfig& binding : syncFolders_)
        if (binding.isEnabled) enabled.push_back(binding);
    auto engineFor = [this](const SyncFolderConfig& binding) {
        return engines_.engine(binding, serverURL_, *platform_.secrets);
    };
    auto* cycle = new SyncCycle(std::move(enabled), engineFor, engines_, &workers_, std::move(token), this);
    // A loop that was stopped or replaced has no say in the status any more: its passes
    // end in cancellation (the user's Stop already reported) or race the newer loop's.
    auto current = [this, loopGeneration] { return !loopGeneration || *loopGeneration == syncGeneration_; };
    connect(cycle, &SyncCycle::noEnabledBindings, this, [this, current] {
        if (current()) setStatus(texts::noEnabledFolder);
    });
    connect(cycle, &SyncCycle::passSucceeded, this,
            [this, current](const SyncFolderConfig& binding, const SyncSummary& summary) {
                onPassSucceeded(binding, summary, current());
            });
    connect(cycle, &SyncCycle::passStarting, this, [this](const SyncFolderConfig& binding) {
        // The pass before has ended: its count goes before this one's plan comes.
        if (transfers_) transfers_->clear();
        setBindingState(binding.id, [](BindingState& state) { state.syncing = true; });
    });
    connect(cycle, &SyncCycle::passFailed, this, [this, current](const SyncFolderConfig& binding, const QString& message) {
        // A stopped loop's pass ends in its cancellation: no failure of the binding.
        const bool reports = current();
        setBindingState(binding.id, [&message, reports](BindingState& state) {
            state.syncing = false;
            if (reports) state.error = introducedError(message);
        });
        if (reports) onPassFailed(binding, message);
    });
    connect(cycle, &SyncCycle::passNeedsFolderConfirmation, this,
            [this, current](const SyncFolderConfig& binding, const QString& message) {
                onPassNeedsFolderConfirmation(binding, message, current());
            });
    connect(cycle, &SyncCycle::passSkippedBusy, this,
            [this, current](const SyncFolderConfig& binding, const QString& message) {
                onPassBusy(binding, message, current());
            });
    connect(cycle, &SyncCycle::finished, this, [this] {
        if (transfers_) transfers_->clear();  // a failed pass may have stopped in the middle of a file
    });
    connect(cycle, &SyncCycle::passSkippedPaths, this,
            [this, current](const SyncFolderConfig& binding, const SyncSummary& summary, const QString& message) {
                onPassSkippedPaths(binding, summary, message, current());
            });
    connect(cycle, &SyncCycle::finished, this, &DesktopViewModel::cycleFinished);
    return cycle;
}

void DesktopViewModel::onPassSucceeded(const SyncFolderConfig& binding, const SyncSummary& summary,
                                       bool reportsStatus) {
    // What a finished pass did to the files stays true even when its loop was replaced.
    const QString name = QString::fromStdString(binding.remoteName);
    setLastSummary(texts::scoped(name, QString::fromStdString(summary.message())));
    setLastSync(lastSyncText(QDateTime::currentDateTime(), QLocale()));
    setFileStatuses(mergeStatusLines(summary.fileStatuses, fileStatuses_, binding.remoteName));
    if (reportsStatus) {
        setStatus(texts::passSucceeded(name));
        setErrorMessage(QString());
    }
    failures_.succeeded(binding.id);
    takeAttention(binding, summary);
    setBindingState(binding.id, [](BindingState& state) {
        state.syncing = false;
        state.lastPass = QDateTime::currentDateTime();
        state.error.clear();
    });
    noteHeldDeletions(binding, summary);
    emit bindingSynced(binding, summary);
}

// A pass that left paths out: its lines count like a finished pass's, its error like a
// failed one's.
void DesktopViewModel::onPassSkippedPaths(const SyncFolderConfig& binding, const SyncSummary& summary,
                                          const QString& message, bool reportsStatus) {
    const QString name = QString::fromStdString(binding.remoteName);
    setLastSummary(texts::scoped(name, QString::fromStdString(summary.message())));
    setLastSync(lastSyncText(QDateTime::currentDateTime(), QLocale()));
    setFileStatuses(mergeStatusLines(summary.fileStatuses, fileStatuses_, binding.remoteName));
    if (reportsStatus) {
        setErrorMessage(texts::scoped(name, introducedError(message)));
        setStatus(texts::passFailedStatus);
    }
    // The paths left out are told as attention entries, each once; the pass itself went
    // through, so a failure after it is a new one.
    failures_.succeeded(binding.id);
    takeAttention(binding, summary);
    setBindingState(binding.id, [&message](BindingState& state) {
        state.syncing = false;
        state.lastPass = QDateTime::currentDateTime();
        state.error = introducedError(message);
    });
    noteHeldDeletions(binding, summary);
    emit bindingPartlySynced(binding, summary, message);
}

// A failure that waits for the user: the row offers the confirmation.
void DesktopViewModel::onPassNeedsFolderConfirmation(const SyncFolderConfig& binding, const QString& message,
                                                     bool reportsStatus) {
    setAttention(binding.id, BindingAttention{.kind = BindingAttention::Kind::FolderChanged, .message = message});
    if (reportsStatus) onPassFailed(binding, message);
}

// A pass that held deletions back waits for the user, on the row and in a notification
// (once for as long as the same number stays held); any other ends what it waited for.
void DesktopViewModel::noteHeldDeletions(const SyncFolderConfig& binding, const SyncSummary& summary) {
    if (summary.heldDeletions == 0) return setAttention(binding.id, std::nullopt);
    QString message;
    for (const FileSyncStatus& line : summary.fileStatuses)
        if (line.state == zelu::texts::deletionsHeld) message = QString::fromStdString(line.detail);
    const BindingAttention held{.kind = BindingAttention::Kind::DeletionsHeld, .message = message,
                                .count = summary.heldDeletions};
    const auto known = waiting_.find(binding.id);
    const bool told = known != waiting_.end() && known->second == held;
    setAttention(binding.id, held);
    if (!told) emit passNotice(heldDeletionsNotice(binding, message));
}

void DesktopViewModel::setAttention(const std::string& bindingID, std::optional<BindingAttention> attention) {
    const auto found = waiting_.find(bindingID);
    if (!attention) {
        if (found == waiting_.end()) return;
        waiting_.erase(found);
    } else {
        if (found != waiting_.end() && found->second == *attention) return;
        waiting_[bindingID] = *attention;
    }
    emit bindingAttentionChanged();
}

// Said in the status, not as an error: the binding is in another program's hands, and
// this program's next cycle tries it again.
void DesktopViewModel::onPassBusy(const SyncFolderConfig& binding, const QString& message, bool reportsStatus) {
    if (reportsStatus) setStatus(texts::scoped(QString::fromStdString(binding.remoteName), message));
    emit bindingBusy(binding, message);
}

void DesktopViewModel::onPassFailed(const SyncFolderConfig& binding, const QString& message) {
    // What the user reads gets a Persian lead-in where the pass's error has none; the
    // signal keeps the error's own text.
    setErrorMessage(texts::scoped(QString::fromStdString(binding.remoteName), introducedError(message)));
    setStatus(texts::passFailedStatus);
    emit bindingFailed(binding, message);
    if (failures_.isNew(binding.id, message)) emit passNotice(failureNotice(binding, introducedError(message)));
}

}  // namespace zelu
