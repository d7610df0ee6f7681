// ChangeTrigger: starts the automatic loop's next cycle early when a bound folder
// changes on disk, and tells once per binding when its folder cannot be watched (that
// binding then simply waits for the loop's pause).
//
// It watches the enabled bindings' folders with the platform's ChangeWatcher and keeps
// a ChangeTracker of what is pending. The loop tells it when cycles and passes start and
// end, so that what a pass wrote itself does not start the next cycle; changesDue() is
// only emitted between cycles. A change to a path the binding's ignore rules leave out
// (an editor's swap file, say) is no change to the binding: it starts no cycle and lets
// the next pass stand on the last one. The first walk of the folders runs on a worker, so a
// large tree does not hold up the main thread; the kernel queues what changes meanwhile.
//
//   auto* trigger = new ChangeTrigger(timing, {}, loop);
//   trigger->watch(enabledBindings);
//   connect(trigger, &ChangeTrigger::changesDue, loop, &AutoSyncLoop::wakeEarly);
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QFuture>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include "app/SyncFolderConfig.h"
#include "sync/local/IgnoreRules.h"
#include "sync/records/SyncRecords.h"
#include "sync/watch/ChangeTracker.h"
#include "sync/watch/ChangeWatcher.h"

namespace zelu {

class ChangeTrigger : public QObject {
    Q_OBJECT
public:
    ChangeTrigger(ChangeTracker::Timing timing, ChangeWatcherOptions options, QObject* parent = nullptr);
    ~ChangeTrigger() override;

    // Starts watching the bindings' folders; watching() follows when all are set up.
    void watch(const SyncFolderList& bindings);

    void cycleStarting();
    void cycleFinished();
    void passStarting(const SyncFolderConfig& binding);
    void passSucceeded(const SyncFolderConfig& binding, const SyncSummary& summary);
    void passFailed(const SyncFolderConfig& binding);
    // Asked right before a pass begins: nothing has changed in the binding's folder
    // since its last pass began (ChangeTracker::unchangedSinceLastPass). A folder put in
    // place of the watched one (moved away, replaced, mounted again) is watched anew.
    bool unchangedSinceLastPass(const SyncFolderConfig& binding);

signals:
    void changesDue();
    void watching();
    // A binding's folder is not watched, or its changes were lost; the full text.
    void notice(const QString& message);

private:
    using SetUp = std::vector<std::pair<std::string, WatchOutcome>>;  // binding id -> outcome
    void setUpEnded(const SetUp& outcomes);
    void passEnded(const std::string& id, std::vector<std::string> handled, bool succeeded);
    void readChanges();
    void arm();
    void onTimer();
    void tell(const std::string& tree, WatchProblem problem, const std::string& detail);
    void loadRules(const SyncFolderConfig& binding);
    bool leftOut(const TreeChange& change);

    std::unique_ptr<ChangeWatcher> watcher_;
    ChangeTracker tracker_;
    std::unique_ptr<QSocketNotifier> readable_;
    QTimer timer_;
    std::map<std::string, SyncFolderConfig> bindings_;  // by id
    std::map<std::string, IgnoreRules> rules_;          // by id: what the binding's passes leave out
    bool cycleRunning_ = false;
    QFuture<SetUp> setUp_;
    bool settingUp_ = false;  // the worker owns the watcher meanwhile
    std::map<std::string, std::vector<std::string>> coveredDuringSetUp_;  // by binding id
};

}  // namespace zelu
