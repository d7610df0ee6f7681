#include "app/ChangeTrigger.h"

#include <algorithm>

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include "app/AppTexts.h"
#include "sync/records/PathKeys.h"

namespace zelu {

namespace {

ChangeTracker::Clock::time_point now() { return ChangeTracker::Clock::now(); }

}  // namespace

ChangeTrigger::ChangeTrigger(ChangeTracker::Timing timing, ChangeWatcherOptions options, QObject* parent)
    : QObject(parent), watcher_(makeChangeWatcher(options)), tracker_(timing) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ChangeTrigger::onTimer);
    if (watcher_->pollHandle() >= 0) {
        readable_ = std::make_unique<QSocketNotifier>(watcher_->pollHandle(), QSocketNotifier::Read);
        readable_->setEnabled(false);
        connect(readable_.get(), &QSocketNotifier::activated, this, [this] {
            readChanges();
            arm();
        });
    }
}

ChangeTrigger::~ChangeTrigger() {
    if (settingUp_) setUp_.waitForFinished();
}

void ChangeTrigger::watch(const SyncFolderList& bindings) {
    for (const SyncFolderConfig& binding : bindings) {
        bindings_[binding.id] = binding;
        loadRules(binding);
    }
    settingUp_ = true;
    auto* done = new QFutureWatcher<SetUp>(this);
    connect(done, &QFutureWatcherBase::finished, this, [this, done] {
        done->deleteLater();
        setUpEnded(done->result());
    });
    setUp_ = QtConcurrent::run([watcher = watcher_.get(), bindings] {
        SetUp outcomes;
        for (const SyncFolderConfig& binding : bindings)
            outcomes.emplace_back(binding.id, watcher->watchTree(binding.id, binding.localPath));
        return outcomes;
    });
    done->setFuture(setUp_);
}

void ChangeTrigger::setUpEnded(const SetUp& outcomes) {
    settingUp_ = false;
    for (const auto& [id, outcome] : outcomes) {
        if (outcome.ok()) tracker_.watching(id);
        else if (tracker_.tell(id, outcome.problem)) tell(id, outcome.problem, outcome.detail);
    }
    if (readable_) readable_->setEnabled(true);
    readChanges();
    for (const auto& [id, covered] : coveredDuringSetUp_) tracker_.passEnded(id, covered, true);
    coveredDuringSetUp_.clear();
    arm();
    emit watching();
}

void ChangeTrigger::cycleStarting() {
    cycleRunning_ = true;
    timer_.stop();
}

void ChangeTrigger::cycleFinished() {
    readChanges();
    cycleRunning_ = false;
    arm();
}

// What happened before the pass begins is the pass's to see; read it first so it is
// set aside with the rest.
void ChangeTrigger::passStarting(const SyncFolderConfig& binding) {
    readChanges();
    tracker_.passStarting(binding.id);
}

// Everything the pass wrote is queued by the time it returns.
void ChangeTrigger::passSucceeded(const SyncFolderConfig& binding, const SyncSummary& summary) {
    std::vector<std::string> handled;
    handled.reserve(summary.fileStatuses.size());
    for (const FileSyncStatus& line : summary.fileStatuses) handled.push_back(line.path);
    passEnded(binding.id, std::move(handled), true);
}

void ChangeTrigger::passFailed(const SyncFolderConfig& binding) { passEnded(binding.id, {}, false); }

bool ChangeTrigger::unchangedSinceLastPass(const SyncFolderConfig& binding) {
    if (settingUp_) return false;
    readChanges();
    if (watcher_->rootReplaced(binding.id)) {
        // The watches follow the folder that was there; the one there now is unwatched
        // until the walk ends, and this pass and the next look for themselves.
        tracker_.notWatching(binding.id);
        watch({binding});
        return false;
    }
    return tracker_.unchangedSinceLastPass(binding.id);
}

void ChangeTrigger::passEnded(const std::string& id, std::vector<std::string> handled, bool succeeded) {
    if (settingUp_) {
        // Its writes are still in the kernel's queue; set them aside once read. A
        // failed pass sets aside everything, as the root covers it all.
        auto& covered = coveredDuringSetUp_[id];
        if (succeeded) covered.insert(covered.end(), handled.begin(), handled.end());
        else covered.push_back("");
        return;
    }
    readChanges();
    tracker_.passEnded(id, handled, succeeded);
}

void ChangeTrigger::readChanges() {
    if (settingUp_) return;
    for (const TreeChange& change : watcher_->readChanges()) {
        if (leftOut(change)) continue;
        if (std::optional<WatchProblem> problem = tracker_.note(change, now())) tell(change.tree, *problem, {});
    }
}

void ChangeTrigger::loadRules(const SyncFolderConfig& binding) {
    rules_[binding.id] = IgnoreRules::forBinding(binding.localPath, binding.defaultIgnores);
}

// Whatever the rules file says, a change to it is kept: the pass it starts reads it.
bool ChangeTrigger::leftOut(const TreeChange& change) {
    auto binding = bindings_.find(change.tree);
    if (binding == bindings_.end()) return false;
    const std::string key = change.kind == TreeChange::Kind::path ? pathKey(change.path) : std::string();
    if (change.kind != TreeChange::Kind::path || key == ignoreFileName) {
        loadRules(binding->second);  // the rules file may be another one now
        return false;
    }
    return !key.empty() && rules_[change.tree].leavesOut(key, change.isFolder);
}

void ChangeTrigger::arm() {
    if (cycleRunning_) return;
    const auto at = tracker_.dueAt();
    if (!at) return timer_.stop();
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*at - now());
    timer_.start(std::max(wait, std::chrono::milliseconds(0)));
}

void ChangeTrigger::onTimer() {
    readChanges();
    if (cycleRunning_) return;
    if (tracker_.isDue(now())) emit changesDue();
    else arm();
}

void ChangeTrigger::tell(const std::string& tree, WatchProblem problem, const std::string& detail) {
    auto found = bindings_.find(tree);
    if (found == bindings_.end()) return;
    const QString name = QString::fromStdString(found->second.remoteName);
    const QString folder = QString::fromStdString(found->second.localPath);
    emit notice(texts::scoped(name, texts::watchProblem(problem, folder, QString::fromStdString(detail))));
}

}  // namespace zelu
