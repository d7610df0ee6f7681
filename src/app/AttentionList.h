// AttentionList: the entries of the window's attention list and their lifetime, newest
// first. A finished pass of a binding (one that went through, perhaps leaving paths
// out) adds an entry for every conflict it resolved and replaces the binding's skipped
// paths with the ones it met, so a path that syncs again leaves the list. A conflict
// goes when its kept local version is gone from the recovery folder (the user dealt
// with it), every entry of a binding goes with the binding, and any entry goes when
// the user dismisses it. Held entries are set by whoever holds the work (setHeld).
//
//   AttentionList list;
//   AttentionEntries fresh = list.takePass(binding, summary.fileStatuses, finder);
//   if (!fresh.empty()) notify(fresh);       // only what is new, never the same thing twice
//   list.dismiss(fresh.front().key());
//
// The list keeps at most `maxAttentionEntries`, the newest.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>

#include "app/AttentionEntry.h"
#include "app/SyncFolderConfig.h"
#include "sync/records/SyncRecords.h"

namespace zelu {

inline constexpr std::size_t maxAttentionEntries = 500;

// Where a conflict's kept local version went, relative to the binding's folder, or ""
// when it cannot be told; and whether a kept version is still there. Fixed to the file
// system in the controller, replaceable for tests.
struct RecoveryLookup {
    std::function<std::string(const SyncFolderConfig& binding, const std::string& path)> copyOf;
    std::function<bool(const SyncFolderConfig& binding, const std::string& copyPath)> copyExists;
    // False while the binding's folder cannot be seen (an unmounted disk): nothing of
    // it counts as gone then.
    std::function<bool(const SyncFolderConfig& binding)> folderPresent;
};

class AttentionList {
public:
    AttentionList() = default;
    explicit AttentionList(AttentionEntries entries);

    const AttentionEntries& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    const AttentionEntry* find(const std::string& key) const;

    // A pass of `binding` that went through; returns the entries it added (new
    // conflicts, paths newly left out), newest first.
    AttentionEntries takePass(const SyncFolderConfig& binding, const StatusLines& lines, const RecoveryLookup& lookup);
    // Replaces the binding's held entries with `held` (none: nothing is held any more).
    AttentionEntries setHeld(const std::string& bindingID, AttentionEntries held);
    // Drops conflicts whose kept version is gone, and every entry of a binding not in
    // `bindings`. True when something went.
    bool prune(const SyncFolderList& bindings, const RecoveryLookup& lookup);
    bool dismiss(const std::string& key);

private:
    void order();

    AttentionEntries entries_;
};

// Whether a status line tells of a conflict (its local version kept) or of a path the
// pass left out.
bool isConflictLine(const FileSyncStatus& line);
bool isSkippedLine(const FileSyncStatus& line);

}  // namespace zelu
