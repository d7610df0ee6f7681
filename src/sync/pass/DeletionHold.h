// The hold on mass deletions: before the file phase, the pass counts the files it would
// delete remotely (a file the user deleted here) or move into the recovery area (a file
// deleted remotely). When they are many, at least `minimumFiles` and more than `percent`
// of the baseline's files, none of them is carried: they are held in the ledger
// (PassLedger::hold), every other change goes through, and the pass says how many it
// held and how to let them through. An emptied folder, a tool run amok, a half-synced
// other computer: all look like this, and none should reach every other computer
// unasked.
//
// The held paths are kept in the binding's state (BindingSyncState::heldDeletions) until the
// user lets them through (SyncEngine::allowHeldDeletions) or they fall under the
// threshold again (the files came back). A pass after the user let them through carries
// them, as long as it would delete no file beyond those the user saw held.
//
//   DeletionHold(engine, views, baseline, ledger, summary).decide();
#pragma once

#include <cstddef>
#include <set>
#include <string>

#include "sync/records/SyncRecords.h"

namespace zelu {

class FirstViews;
class PassBaseline;
class PassLedger;
class SyncEngine;

class DeletionHold {
public:
    DeletionHold(const SyncEngine& engine, const FirstViews& views, const PassBaseline& baseline, PassLedger& ledger,
                 SyncSummary& summary);
    void decide();

private:
    std::set<std::string, std::less<>> deletions(std::size_t& baselineFiles) const;

    const SyncEngine& engine_;
    const FirstViews& views_;
    const PassBaseline& baseline_;
    PassLedger& ledger_;
    SyncSummary& summary_;
};

}  // namespace zelu
