#include "sync/pass/KindConflicts.h"

#include <vector>

#include "sync/SyncEngine.h"
#include "sync/pass/DecisionRows.h"
#include "sync/pass/FirstViews.h"
#include "sync/pass/KnownFiles.h"
#include "sync/pass/PassBaseline.h"
#include "sync/pass/PassGathering.h"
#include "sync/pass/PassLedger.h"
#include "sync/pass/PassPaths.h"
#include "sync/records/SyncTexts.h"

namespace zelu {

namespace {
const std::string typeConflictsLabel = "type-conflicts";
}

KindConflicts::KindConflicts(const SyncEngine& engine, FirstViews& views, PassBaseline& baseline, PassLedger& ledger,
                             KnownFiles& known, PassGathering& gathering, SyncSummary& summary)
    : engine_(engine), views_(views), baseline_(baseline), ledger_(ledger), known_(known), gathering_(gathering),
      summary_(summary) {}

void KindConflicts::resolve() {
    // Paths on both sides whose kinds agree are no candidates; only a resolution or an
    // edit made meanwhile could change that, and each candidate is checked again below.
    std::vector<std::string> candidates;
    AscendingFinder remoteAt(views_.remote().items);
    for (const auto& [key, local] : views_.local())
        if (const RemoteItem* remote = remoteAt.find(key); remote && isFolder(*remote) != local.isDirectory)
            candidates.emplace_back(key);
    for (const std::string& key : candidates) {
        bool resolved = false;
        // A conflict left half done is seen afresh by the scan after it.
        if (!ledger_.attempt(key, [&] { resolved = resolve(key); }) || resolved)
            views_.rescanned(gathering_.scanLocal());
    }
}

bool KindConflicts::resolve(const std::string& key) {
    const LocalItem* found = views_.local().find(key);
    if (!found) return false;  // left with a folder resolved before
    const LocalEntry local = found->entry();
    const RemoteItem* listed = views_.remote().find(key);
    if (!listed || isFolder(*listed) == local.isDirectory) return false;  // hidden, or kinds agree
    const RemoteEntry remote = listed->entry();

    // The local item gives way only while it is what the scan saw; otherwise the path
    // is left to the next pass, which sees the edit.
    guardedLocation(engine_, local.path);
    // A local folder holding ignored files does not give way: they go nowhere, not even
    // into the recovery area. The path waits as long as they are there.
    if (local.isDirectory && ledger_.holdsIgnoredLocalContent(key)) {
        hold(key);
        return true;
    }
    if (local.isDirectory) {
        engine_.quarantineLocal(local.path);
        const DownloadResult got = engine_.downloadFile(remote, local.path, nullptr);
        if (!got.committed()) {
            hold(key);
            return true;
        }
        known_.noteDownloaded(key, local.path, got, remote.etag);
    } else {
        engine_.preserveLocal(local.path, typeConflictsLabel);
        if (!engine_.removeLocalFile(local.path, local)) {
            hold(key);
            return true;
        }
        engine_.makeLocalFolder(local.path);
    }
    recordRow(summary_, local.path, &texts::kindConflict, &texts::kindConflictDetail, {.conflicts = 1});
    return true;
}

// A kind conflict whose local item changed while it was resolved: the path and what lies
// below it keep their baseline and wait for the next pass.
void KindConflicts::hold(const std::string& key) {
    ledger_.markUnknown({key});
    views_.hideRemote(ledger_);
    baseline_.hide(ledger_);
}

}  // namespace zelu
