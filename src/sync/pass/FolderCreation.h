// Phases B and C: folders that are new on one side are created on the other, parents
// before children, so that the file phase finds every folder in place. Phase C runs only
// on a writable binding.
//
// A folder the baseline knows and one side no longer has was deleted there: it is left
// to the folder deletions after the file phase, which carry the deletion over (or undo
// it on a read-only binding). Creating it again here would undo every folder deletion.
// For a local folder any baseline entry at its path counts, a file's too: the remote
// item there is gone, so the folder rows keep the local one in the recovery area. So
// does everything new inside such a folder: it never goes up into a missing parent.
#pragma once

#include <string>

#include "sync/records/BaselineItems.h"
#include "sync/records/SyncRecords.h"

namespace zelu {

class FirstViews;
class KnownFiles;
class PassLedger;
class SyncEngine;

// Below a folder the baseline knows that the remote side deleted while it is still
// here: the folder deletions keep all of it in the recovery area.
bool insideRemotelyDeleted(const std::string& key, const BaselineView& baseline, const FirstViews& views);

class FolderCreation {
public:
    // Each folder made is noted in `known`, for the close to record.
    FolderCreation(const SyncEngine& engine, const FirstViews& views, const BaselineView& baseline,
                   PassLedger& ledger, KnownFiles& known, SyncSummary& summary);
    void createRemoteFoldersLocally();
    void createLocalFoldersRemotely();

private:
    bool knownFolder(const std::string& key) const;

    const SyncEngine& engine_;
    const FirstViews& views_;
    const BaselineView& baseline_;
    PassLedger& ledger_;
    KnownFiles& known_;
    SyncSummary& summary_;
};

}  // namespace zelu
