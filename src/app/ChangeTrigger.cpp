#include "app/ChangeTrigger.h"

#include <algorithm>

#include "app/AppTexts.h"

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
        connect(readable_.get(), &QSocketNotifier::activated, this, [this] {
            readChanges();
            arm();
        });
    }
}

ChangeTrigger::~ChangeTrigger() = default;

void ChangeTrigger::watch(const SyncFolderList& bindings) {
    for (const SyncFolderConfig& binding : bindings) {
        bindings_[binding.id] = binding;
        const WatchOutcome outcome = watcher_->watchTree(binding.id, binding.localPath);
        if (!outcome.ok() && tracker_.tell(binding.id, outcome.problem)) tell(binding.id, outcome.problem, outcome.detail);
    }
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
    readChanges();
    std::vector<std::string> handled;
    handled.reserve(summary.fileStatuses.size());
    for (const FileSyncStatus& line : summary.fileStatuses) handled.push_back(line.path);
    tracker_.passEnded(binding.id, handled, true);
}

void ChangeTrigger::passFailed(const SyncFolderConfig& binding) {
    readChanges();
    tracker_.passEnded(binding.id, {}, false);
}

void ChangeTrigger::readChanges() {
    for (const TreeChange& change : watcher_->readChanges())
        if (std::optional<WatchProblem> problem = tracker_.note(change, now())) tell(change.tree, *problem, {});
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
