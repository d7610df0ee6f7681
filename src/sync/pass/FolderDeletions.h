// Folder deletions, decided on a scan and a listing taken after the file phase, deepest
// folders first (FolderDecisionTable.h holds the rows). Any baseline entry at a folder's
// path counts: a local folder that took the place of a file the remote side deleted is
// a remotely deleted item like any other.
//
// A folder deleted here no longer counts as content of its parent, so a tree deleted
// locally leaves the remote side whole in one pass; before such a parent is deleted the
// listing is fetched again, since its etag may have changed with its children. Items
// hidden from the pass (excluded names, unsafe paths) still count as content: a remote
// folder holding them stays.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "sync/pass/PassViews.h"
#include "sync/records/BaselineItems.h"
#include "sync/records/SyncRecords.h"

namespace zelu {

class FirstViews;
class PassGathering;
class PassLedger;
class SyncEngine;

class FolderDeletions {
public:
    FolderDeletions(const SyncEngine& engine, const FirstViews& views, const BaselineView& baseline,
                    PassLedger& ledger, PassGathering& gathering, SyncSummary& summary);
    void run();

private:
    // Folder keys of the three views, deepest first; equal depths in key order.
    std::vector<std::string> folderPaths() const;
    void apply(const std::string& key, const LocalView& local2, RemoteView& remote2, std::set<std::string>& deletedHere);

    const SyncEngine& engine_;
    const FirstViews& views_;
    const BaselineView& baseline_;
    PassLedger& ledger_;
    PassGathering& gathering_;
    SyncSummary& summary_;
};

}  // namespace zelu
