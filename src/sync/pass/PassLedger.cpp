// Folders the local scan could not list (no permission, or a listing that broke off)
// hide their subtree from the pass: their contents are unknown, and reading them as
// deleted would carry deletions to the other side. A remote item whose etag the client
// could not send back (a control character in it) is unknown in the same way, itself
// and everything below it. The previous baseline below them is kept, so the next pass
// that can list them compares against it as usual.
//
// A skipped path failed, in this pass or an earlier one; one such path must not hold up
// every other path of the binding, pass after pass. Failures of the pass (the network,
// the account, the service as a whole, a full disk) still end it.
#include "sync/pass/PassLedger.h"

#include "sync/records/PathKeys.h"
#include "sync/records/SyncErrors.h"
#include "sync/records/SyncTexts.h"

namespace zelu {

PassLedger::PassLedger(SyncSummary& summary, std::function<std::string(const std::string& key)> shownPath)
    : summary_(summary), shownPath_(std::move(shownPath)) {}

bool PassLedger::isBelowUnknown(std::string_view key) const {
    if (unknownItems_.contains(key)) return true;
    if (unknownFolders_.empty()) return false;
    for (std::size_t slash = key.find('/'); slash != std::string_view::npos; slash = key.find('/', slash + 1))
        if (unknownFolders_.contains(key.substr(0, slash))) return true;
    return false;
}

void PassLedger::markUnknown(const std::vector<std::string>& remotePaths) {
    for (const std::string& path : remotePaths) {
        unknownItems_.insert(pathKey(path));
        unknownFolders_.insert(pathKey(path));
    }
}

void PassLedger::markUnlisted(const std::set<std::string>& folders) {
    for (const std::string& path : folders) unknownFolders_.insert(pathKey(path));
}

void PassLedger::hide(LocalView& view) const {
    view.eraseIf([this](std::string_view key, const LocalItem& item) {
        return isBelowUnknown(key) || isIgnored(key, item.isDirectory);
    });
}

void PassLedger::hide(BaselineView& view) const {
    view.eraseIf([this](std::string_view key, const BaselineItem& item) {
        return isBelowUnknown(key) || isIgnored(key, item.isDirectory);
    });
}

// Remote items below an unknown folder, or left out by the rules, still count as content
// of their parents.
void PassLedger::hide(RemoteView& view) const {
    if (!knowsUnknown() && ignored_.empty() && excluded_.empty() && !(rulesApply_ && !rules_.empty())) return;
    view.items.eraseIf([&](std::string_view key, const RemoteItem& item) {
        if (!isBelowUnknown(key) && !isIgnored(key, isFolder(item))) return false;
        view.hiddenKeys.emplace(key);
        return true;
    });
}

bool PassLedger::isIgnored(std::string_view key, bool isFolder) const {
    if (!ignored_.empty() && isAtOrBelowAny(key, ignored_)) return true;
    if (!rulesApply_) return false;  // the first views are screened by leaveOutIgnored(), which counts
    return isExcluded(key) || rules_.leavesOut(key, isFolder, folderVerdicts_);
}

namespace {

// Adds `key` unless a folder above it is in `keys` already; true when it was added.
bool addTopmost(std::set<std::string, std::less<>>& keys, std::string_view key) {
    if (isAtOrBelowAny(key, keys)) return false;
    keys.emplace(key);
    return true;
}

}  // namespace

// The rules decide each key by its kind on that side; a key left out on one side is left
// out on both, so that a file here and a folder there never meet half hidden. Views
// iterate in key order, so a folder comes before what lies below it.
void PassLedger::leaveOutIgnored(RemoteView& remote, LocalView& local) {
    rulesApply_ = true;
    leaveOutExcluded(remote, local);
    if (rules_.empty()) return;
    for (const auto& [key, item] : local)
        if (!isAtOrBelowAny(key, ignoredLocal_) && rules_.leavesOut(key, item.isDirectory, folderVerdicts_)) {
            ignoredLocal_.emplace(key);
            addTopmost(ignored_, key);
        }
    for (const auto& [key, item] : remote.items)
        if (!isAtOrBelowAny(key, ignored_) && rules_.leavesOut(key, isFolder(item), folderVerdicts_)) addTopmost(ignored_, key);
    if (ignored_.empty()) return;
    remote.items.eraseIf([&](std::string_view key, const RemoteItem&) {
        if (!isAtOrBelowAny(key, ignored_)) return false;
        remote.hiddenKeys.emplace(key);
        if (!local.find(key)) ++ignoredCount_;  // counted with the local side's below
        return true;
    });
    local.eraseIf([&](std::string_view key, const LocalItem&) {
        const bool left = isAtOrBelowAny(key, ignored_);
        if (left) ++ignoredCount_;
        return left;
    });
}

void PassLedger::setExcludedFolders(const std::vector<std::string>& remotePaths) {
    excluded_.clear();
    for (const std::string& path : remotePaths)
        if (!path.empty()) excluded_.insert(pathKey(path));
}

bool PassLedger::isExcluded(std::string_view key) const { return !excluded_.empty() && isAtOrBelowAny(key, excluded_); }

namespace {

// The first `count` "/"-separated pieces of `path`: a folder above it as the same side spells it.
std::string leadingPieces(std::string_view path, int count) {
    std::size_t end = 0;
    for (int i = 0; i < count && end != std::string_view::npos; ++i) end = path.find('/', end == 0 ? 0 : end + 1);
    return std::string(path.substr(0, end));
}

}  // namespace

// Nothing below an excluded folder is downloaded, and what is there locally is not
// uploaded: it is noted, to be reported once per excluded folder.
void PassLedger::leaveOutExcluded(RemoteView& remote, LocalView& local) {
    if (excluded_.empty()) return;
    for (const auto& [key, item] : local) {
        if (!isExcluded(key)) continue;
        ignoredLocal_.emplace(key);
        excludedLocal_.emplace(key);
        for (const std::string& folder : excluded_)
            if (key == folder || (key.starts_with(folder) && key[folder.size()] == '/'))
                excludedHeld_.emplace(folder, leadingPieces(item.path, pathDepth(folder)));
    }
    remote.items.eraseIf([&](std::string_view key, const RemoteItem&) {
        if (!isExcluded(key)) return false;
        remote.hiddenKeys.emplace(key);
        if (!local.find(key)) ++excludedCount_;  // counted with the local side's below
        return true;
    });
    local.eraseIf([&](std::string_view key, const LocalItem&) {
        const bool left = isExcluded(key);
        if (left) ++excludedCount_;
        return left;
    });
}

void PassLedger::recordLeftOut() {
    for (const auto& [key, shown] : excludedHeld_) summary_.record(shown, texts::excludedHere, texts::excludedHereDetail);
    recordLeftOutCounts(summary_, ignoredCount_, excludedCount_);
}

void recordLeftOutCounts(SyncSummary& summary, std::size_t ignored, std::size_t excluded) {
    if (ignored > 0) summary.record("", texts::leftOutByPatterns, texts::pathCount(ignored));
    if (excluded > 0) summary.record("", texts::leftOutBySelection, texts::pathCount(excluded));
    summary.ignored = int(ignored);
    summary.excluded = int(excluded);
}

void PassLedger::leaveOutIgnoredBaseline(const BaselineView& loaded) {
    if (rules_.empty()) return;
    for (const auto& [path, item] : loaded) {
        const std::string key = pathKey(path);
        if (!isAtOrBelowAny(key, ignored_) && rules_.leavesOut(key, item.isDirectory, folderVerdicts_)) addTopmost(ignored_, key);
    }
}

bool PassLedger::holdsIgnoredLocalContent(std::string_view key) const {
    const std::string below = std::string(key) + '/';
    auto at = ignoredLocal_.lower_bound(below);
    return at != ignoredLocal_.end() && at->starts_with(below);
}

bool PassLedger::isSkipped(const std::string& key) const { return !skipped_.empty() && isAtOrBelowAny(key, skipped_); }

void PassLedger::skip(const std::string& key, const std::string& shown, const std::string& detail,
                      const std::string& reason) {
    skipped_.insert(key);
    if (skipLines_++ == 0) firstReason_ = reason.empty() ? detail : reason;
    summary_.record(shown, texts::pathSkipped, detail);
}

void PassLedger::skipName(const std::string& key, const std::string& shown, const std::string& detail) {
    skip(key, shown, detail);
    namesSkipped_.push_back({key, shown, detail});
}

void PassLedger::skipOrRethrow(const std::string& key, const std::exception_ptr& error) {
    const FailureVerdict verdict = judgeFailure(error);
    if (verdict.reach == FailureReach::Pass) std::rethrow_exception(error);
    if (verdict.reach == FailureReach::OnePath) {
        if (onPathFailure_) onPathFailure_(key, verdict.detail);
        failuresInARow_ = continuesRun() ? failuresInARow_ + 1 : 1;
        if (failuresInARow_ >= outageFailures) std::rethrow_exception(error);
    }
    skip(key, shownPath_(key), verdict.detail);
}

// In a row: no upload, download, deletion or conflict was recorded since the last one.
bool PassLedger::continuesRun() {
    const long done = summary_.uploaded + summary_.downloaded + summary_.deleted + summary_.conflicts;
    const bool inARow = failuresInARow_ > 0 && done == doneAtLastFailure_;
    doneAtLastFailure_ = done;
    return inARow;
}

bool PassLedger::holdsAtOrBelow(std::string_view folder) const {
    const auto at = held_.lower_bound(folder);
    if (at == held_.end()) return false;
    return *at == folder || (at->size() > folder.size() && (*at)[folder.size()] == '/' && at->starts_with(folder));
}

// An ignored path keeps exactly what the loaded baseline knew of it, and nothing else.
// A folder above a held deletion is not deleted either (FolderDeletions), so it keeps its
// entry where the views no longer show it on both sides: without it the next pass would
// take the folder for a new one and make it again on the side it was deleted from.
void PassLedger::keepLeftOutBaseline(BaselineView& entries, const BaselineView& loaded) const {
    if (!held_.empty()) {
        entries.eraseIf([&](std::string_view path, const BaselineItem&) { return isHeld(pathKey(path)); });
        addMissing(entries, loaded, [this](std::string_view path) { return holdsAtOrBelow(pathKey(path)); });
    }
    if (knowsUnknown())
        addMissing(entries, loaded, [this](std::string_view path) { return isBelowUnknown(pathKey(path)); });
    if (!ignored_.empty()) {
        auto ignored = [this](std::string_view path) { return isAtOrBelowAny(pathKey(path), ignored_); };
        entries.eraseIf([&](std::string_view path, const BaselineItem&) { return ignored(path); });
        addMissing(entries, loaded, ignored);
    }
    if (!skipped_.empty()) {
        auto skipped = [this](std::string_view path) { return isSkipped(pathKey(path)); };
        entries.eraseIf([&](std::string_view path, const BaselineItem&) { return skipped(path); });
        addMissing(entries, loaded, skipped);
    }
    keepExcludedBaseline(entries, loaded);
}

// Below an excluded folder the baseline is kept only where the local item is still there:
// an entry without its local item would read, once the folder is synced here again, as a
// local deletion to carry to the cloud. This comes last, over every other reason.
void PassLedger::keepExcludedBaseline(BaselineView& entries, const BaselineView& loaded) const {
    if (excluded_.empty()) return;
    auto excluded = [this](std::string_view path) { return isExcluded(pathKey(path)); };
    entries.eraseIf([&](std::string_view path, const BaselineItem&) { return excluded(path); });
    addMissing(entries, loaded, [&](std::string_view path) { return excluded(path) && excludedLocal_.contains(pathKey(path)); });
}

}  // namespace zelu
