// The ledger of a pass: every path the pass leaves out, and why. A path left out, and
// everything below it, is hidden from the views or not acted on, and keeps its previous
// baseline in the close, so nothing there reads as deleted and the next pass sees
// whatever is still to be done there.
//
// Four reasons are kept today, each with its own way in:
// - unknown: folders the scan could not list in full, and listed items the pass cannot
//   act on (an etag it could not send back), with all below them. They are hidden from
//   every view (hide()), silently: the reason was shown where it was found.
// - skipped: paths that failed for a reason that will not pass by itself (a name the
//   local side cannot hold, an unreadable item, a link in the way), paths whose request
//   the service refused or dropped (the service's own text in the line, and
//   onPathFailure() told, so the path waits before it is tried again), and paths still
//   waiting from an earlier pass. Each gets one line naming the reason; the pass goes on
//   with every other path and ends in PathsSkippedError, naming how many lines it gave
//   (skipLines()) and the first one's reason.
//   Several requests failing in a row with nothing done between them look like the
//   service failing rather than the paths: the one that makes outageFailures ends the
//   pass with its own error.
// - ignored: paths the binding's ignore rules leave out (IgnoreRules.h), with all below
//   them, and everything at or below the remote folders this computer does not sync
//   (excluded folders). The rules and those folders are set before the first gathering;
//   the first views and the loaded baseline are screened at once (leaveOutIgnored(),
//   leaveOutIgnoredBaseline()), so a key left out on one side is left out on every side;
//   later views are screened by the rules, the excluded folders and those keys. Hidden
//   like unknown paths, and counted, not named (recordLeftOut()); an excluded folder
//   holding local items gets one line, and keeps its baseline only where the local item
//   is there.
// - held: files whose deletion the pass holds back because they are too many
//   (DeletionHold.h); one line for all of them, from the hold itself.
// A further reason to leave a path out belongs here beside them: its own set and its own
// way in (attempt() is where a failure of one path is weighed), its test wherever a
// phase asks whether to act on a path, and its entries kept by keepsEntries() and
// keepLeftOutBaseline().
//
//   PassLedger ledger(summary, shownPath);
//   ledger.attempt(key, [&] { step(key); });   // a failure of the path skips it
//   ledger.hide(view);                          // drops what lies below unknown folders
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sync/local/IgnoreRules.h"
#include "sync/pass/PassViews.h"
#include "sync/records/BaselineItems.h"
#include "sync/records/SyncRecords.h"

namespace zelu {

class PassLedger {
public:
    // `shownPath(key)` spells a key as the pass shows it in a skipped path's line.
    PassLedger(SyncSummary& summary, std::function<std::string(const std::string& key)> shownPath);

    // Unknown paths.
    bool isBelowUnknown(std::string_view key) const;
    // Listed items the pass cannot act on, each with all below it.
    void markUnknown(const std::vector<std::string>& remotePaths);
    // Folders a scan could not list in full (their relative paths).
    void markUnlisted(const std::set<std::string>& folders);
    bool knowsUnknown() const { return !unknownFolders_.empty() || !unknownItems_.empty(); }
    void hide(LocalView& view) const;
    void hide(RemoteView& view) const;
    void hide(BaselineView& view) const;

    // Ignored paths. The rules apply to hide() once the first views are screened.
    void setIgnoreRules(IgnoreRules rules) { rules_ = std::move(rules); }
    // Leaves out of the first listing and scan every key the rules name on either side.
    void leaveOutIgnored(RemoteView& remote, LocalView& local);
    // Notes the keys of the loaded baseline the rules name, before it is hidden.
    void leaveOutIgnoredBaseline(const BaselineView& loaded);
    bool isIgnored(std::string_view key, bool isFolder) const;
    // Whether a path the first scan left out for the rules lies below the folder `key`.
    bool holdsIgnoredLocalContent(std::string_view key) const;
    // Distinct paths of the first listing and scan left out by the rules.
    std::size_t ignoredCount() const { return ignoredCount_; }

    // Excluded folders: remote folders (relative paths) this computer does not sync, set
    // before the first gathering; leaveOutIgnored() screens the first views for them too.
    void setExcludedFolders(const std::vector<std::string>& remotePaths);
    bool isExcluded(std::string_view key) const;
    // Distinct paths of the first listing and scan left out below excluded folders.
    std::size_t excludedCount() const { return excludedCount_; }

    // The lines and counters of what was left out: the counts by rules and by excluded
    // folders, and a line for each excluded folder that holds local items.
    void recordLeftOut();

    // Skipped paths.
    bool isSkipped(const std::string& key) const;
    // Runs `step` for the path unless it is skipped; a failure of the path skips it
    // (false), a failure of the pass passes through (judgeFailure()).
    template <class Step>
    bool attempt(const std::string& key, Step&& step) {
        if (isSkipped(key)) return false;
        try {
            step();
            return true;
        } catch (...) {
            skipOrRethrow(key, std::current_exception());
            return false;
        }
    }
    // Skips `key` with a line for `shown`. `reason` stands for the line in the pass's
    // error when it is the first (the detail itself when empty): a text that stays the
    // same from pass to pass while the failure does.
    void skip(const std::string& key, const std::string& shown, const std::string& detail,
              const std::string& reason = {});
    // Skips `key` for its name, found unfit at the gathering: a name the service will not
    // take, or one the local file system cannot hold. The verdict rests on the name and
    // the bound folder's file system alone, so these are kept (namesSkipped()) for a
    // pass that stands on this one to tell again.
    void skipName(const std::string& key, const std::string& shown, const std::string& detail);
    const std::vector<SkippedPath>& namesSkipped() const { return namesSkipped_; }
    // Skips `key` without a line: a path seen only by a later listing is left alone.
    void skipSilently(const std::string& key) { skipped_.insert(key); }
    std::size_t skipLines() const { return skipLines_; }
    // The detail of the first skip line.
    const std::string& firstReason() const { return firstReason_; }
    // Told of every failure of one path's request that attempt() skips the path for.
    void onPathFailure(std::function<void(const std::string& key, const std::string& detail)> told) {
        onPathFailure_ = std::move(told);
    }
    // Failures of one path's request in a row, with nothing done between them, that end
    // the pass: few enough that an outage costs a handful of requests before the pass
    // stops, enough that a few bad files side by side are not taken for one. Their paths
    // still wait before they are tried again (onPathFailure() is told of each), so a
    // longer run of bad files is passed that many at a time instead of ending every
    // pass at the same path.
    static constexpr std::size_t outageFailures = 5;

    // Held deletions (DeletionHold.h): files the pass would delete on one side, held back
    // as too many. Not acted on and without a line of their own; a folder with one at or
    // below it is not deleted either.
    void hold(std::set<std::string, std::less<>> keys) { held_ = std::move(keys); }
    bool isHeld(std::string_view key) const { return held_.contains(key); }
    bool holdsAtOrBelow(std::string_view folder) const;

    // Whether a path is left out for a reason a later pass must look at again: unknown
    // paths, or local items in an excluded folder (reported each pass). Paths left out
    // by the rules or below an excluded folder that holds nothing here stay left out
    // while nothing changes, and so do held deletions until let through; skipped paths
    // are the pass's to weigh against their retry times (skippedKeys()).
    bool leavesOutForLater() const { return knowsUnknown() || !excludedHeld_.empty(); }
    const std::set<std::string, std::less<>>& skippedKeys() const { return skipped_; }

    // Whether the close must keep any entry of the baseline the pass started with.
    bool keepsEntries() const {
        return knowsUnknown() || !skipped_.empty() || !ignored_.empty() || !excluded_.empty() ||
               !held_.empty();
    }
    // Whether anything of the loaded baseline may be hidden.
    bool hidesBaseline() const { return knowsUnknown() || !ignored_.empty() || !excluded_.empty(); }
    // Adds to the closing baseline `entries` the entries of `loaded` (those the pass
    // started with) of every path left out; a skipped path keeps only those.
    void keepLeftOutBaseline(BaselineView& entries, const BaselineView& loaded) const;

private:
    void skipOrRethrow(const std::string& key, const std::exception_ptr& error);
    void leaveOutExcluded(RemoteView& remote, LocalView& local);
    void keepExcludedBaseline(BaselineView& entries, const BaselineView& loaded) const;
    // Whether this failure of one path continues the run of the previous one.
    bool continuesRun();

    SyncSummary& summary_;
    std::function<std::string(const std::string&)> shownPath_;
    std::set<std::string, std::less<>> unknownFolders_;  // keys of folders no scan could list in full
    std::set<std::string, std::less<>> unknownItems_;    // keys of listed items the pass cannot act on
    std::set<std::string, std::less<>> skipped_;         // keys left out, with all below them
    std::set<std::string, std::less<>> held_;            // keys whose deletion is held
    std::size_t skipLines_ = 0;
    std::vector<SkippedPath> namesSkipped_;  // in the order of their lines
    IgnoreRules rules_;
    mutable IgnoreRules::FolderVerdicts folderVerdicts_;  // the rules' verdicts on folders met so far
    bool rulesApply_ = false;                       // once the first views are screened
    std::set<std::string, std::less<>> ignored_;       // keys the rules left out, topmost only
    std::set<std::string, std::less<>> ignoredLocal_;  // those of the first scan
    std::size_t ignoredCount_ = 0;
    std::set<std::string, std::less<>> excluded_;       // keys of the excluded folders
    std::set<std::string, std::less<>> excludedLocal_;  // keys of the first scan below them
    std::map<std::string, std::string> excludedHeld_;   // excluded folders with local items: key, local spelling
    std::size_t excludedCount_ = 0;
    std::string firstReason_;
    std::function<void(const std::string&, const std::string&)> onPathFailure_;
    std::size_t failuresInARow_ = 0;
    long doneAtLastFailure_ = 0;  // the summary's count of work done at the last failure
};

// The lines and counters of the paths left out by the rules and by excluded folders.
void recordLeftOutCounts(SyncSummary& summary, std::size_t ignored, std::size_t excluded);

}  // namespace zelu
