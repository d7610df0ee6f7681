// One run of SyncEngine::syncOnce(): the parts that keep a pass's state, and the phases
// run over them in their fixed order (README.md beside this file tells the flow).
//
// The pass owns each part; a phase is handed only the parts it reads or changes:
// - FirstViews: the first listing and scan, and what the close keeps of them;
// - PassBaseline: the manifest as loaded, its baseline by key, the working manifest;
// - PassLedger: the paths left out (unknown, skipped), and the lines that say so;
// - KnownFiles: what the pass knows of each file it moved;
// - PassGathering: the listings and scans, screened through the ledger;
// - PassRetries: the paths that failed before and still wait, and the delays this
//   pass's failures leave;
// - the summary the phases record their lines and counters in.
// The transfers in flight (DownloadQueue) belong to the file phase, and end with it.
//
// A failure of the pass (the network, the account, a listing, a full disk) ends it with
// that error, after it has recorded what it transferred; a path that fails on its own
// (the local side cannot hold it, or the service refused or dropped its request) is left
// out and the pass goes on (PassLedger.h), and one whose request failed waits before it
// is tried again (PassRetries.h). Only the close writes the
// manifest file, and only when the manifest changed (uploads record their pending
// uploads in its journal).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "sync/SyncEngine.h"
#include "sync/manifest/BindingState.h"
#include "sync/pass/FirstViews.h"
#include "sync/pass/KnownFiles.h"
#include "sync/pass/PassBaseline.h"
#include "sync/pass/PassGathering.h"
#include "sync/pass/PassLedger.h"
#include "sync/pass/PassRetries.h"
#include "sync/records/SyncRecords.h"

namespace zelu {

class ReconcilePass {
public:
    explicit ReconcilePass(SyncEngine& engine);
    ReconcilePass(const ReconcilePass&) = delete;
    ReconcilePass& operator=(const ReconcilePass&) = delete;
    // `held`: the deletions the binding's state holds as the pass starts.
    SyncSummary run(const PassHints& hints = {}, const HeldDeletions& held = {});

private:
    // The first listing and scan, with the manifest loaded meanwhile, screened; with
    // `listed`, that listing is the first one.
    void gather(std::optional<RemoteView> listed);
    // True when the pass closed on its first views.
    bool runPhases();
    void recordManifestSource();
    // Whether what the quiet basis left out still waits as it did then.
    bool stillHolds(const QuietBasis& was, const HeldDeletions& held) const;
    // Whether this pass may ask only whether the listing changed.
    bool mayStayQuiet(const QuietBasis& was, const PassHints& hints) const;
    // Whether the listing may be asked for conditionally first, the full scan being due.
    bool mayCheckQuietly(const QuietBasis& was, const PassHints& hints) const;
    // The full scan finds the folder as the settled pass left it.
    bool scanFindsAsSettled(const QuietBasis& was);
    SyncSummary quietSummary(QuietBasis was);
    SyncSummary ended();
    // What this pass leaves for the next one to skip its work on.
    QuietBasis basisLeft(bool closedOnFirstViews) const;
    bool skippedOnlyToTellAgain() const;
    bool pendingOnlyWaiting() const;
    void recordUnsafePaths();
    // The file phase moved nothing and left nothing for the next pass.
    bool movedNothing() const;
    // A folder the baseline knows, or one at a path it knows, is missing on one side of
    // the first views: only then can the folder deletions find a row to act on.
    bool mayDeleteFolders() const;

    SyncEngine& engine_;
    SyncSummary summary_;
    PassLedger ledger_;  // records its lines in summary_
    FirstViews views_;
    PassBaseline baseline_;
    KnownFiles known_;
    PassGathering gathering_;
    PassRetries retries_;
    std::chrono::steady_clock::time_point startedAt_ = std::chrono::steady_clock::now();
    std::string firstScanDigest_;
};

}  // namespace zelu
