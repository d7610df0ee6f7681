// The reconcile pass from start to end: gathering the three views, then the phases in
// their fixed order.
//
// A pass whose first listing and scan leave nothing to do (no transfer, deletion, folder
// or conflict, and no baseline folder missing on either side) closes on those views: a
// later listing and scan could only show changes made since, which the next pass sees.
// So does one that did work, with that work added, unless it deleted folders.
#include <algorithm>
#include <set>
#include <utility>

#include "sync/pass/ClosingBaseline.h"
#include "sync/pass/DeletionHold.h"
#include "sync/pass/FileReconciliation.h"
#include "sync/pass/FolderCreation.h"
#include "sync/pass/FolderDeletions.h"
#include "sync/pass/KindConflicts.h"
#include "sync/pass/ReconcilePass.h"
#include "sync/records/AscendingFinder.h"
#include "sync/records/NameRule.h"
#include "sync/records/PathKeys.h"
#include "sync/records/SyncErrors.h"
#include "sync/records/SyncTexts.h"

namespace zelu {

ReconcilePass::ReconcilePass(SyncEngine& engine)
    : engine_(engine), summary_(engine.scopeLabel()),
      ledger_(summary_, [this](const std::string& key) { return views_.shownPath(key); }),
      gathering_(engine, ledger_), retries_(engine) {
    summary_.listsUnchanged = engine.listsUnchanged();
    ledger_.onPathFailure([this](const std::string& key, const std::string& detail) { retries_.noteFailure(key, detail, views_); });
}

// A pass that may stay quiet asks for the listing first, with the last one's validator,
// and scans only when the service sends a new one: the remote folder exists then too.
// Once the full scan is due, a listing that did not change is followed by that scan, and
// when it finds what the settled pass found the pass is as quiet; else it lists anew.
// The retry records are written however the pass ends, the failures of a pass that an
// outage ended included.
SyncSummary ReconcilePass::run(const PassHints& hints, const HeldDeletions& held) {
    const QuietBasis was = std::exchange(engine_.quietBasis_, QuietBasis{});  // unsettled until this pass ends
    std::optional<RemoteView> listed;
    const bool settingsChanged = engine_.settingsChanged_.exchange(false);
    const bool basisHolds = !settingsChanged && stillHolds(was, held);
    if (basisHolds && mayStayQuiet(was, hints)) {
        listed = gathering_.listIfChanged(was.listing);
        if (!listed) return quietSummary(was);
    } else if (basisHolds && mayCheckQuietly(was, hints)) {
        listed = gathering_.listIfChanged(was.listing);
        if (!listed && scanFindsAsSettled(was)) {
            QuietBasis rescanned = was;
            rescanned.scannedAt = startedAt_;
            return quietSummary(std::move(rescanned));
        }
    } else {
        engine_.api().ensureRemotePath();
    }
    gather(std::move(listed));
    bool closedOnFirstViews = false;
    try {
        closedOnFirstViews = runPhases();
    } catch (...) {
        keepProgress(engine_, known_, baseline_);
        retries_.save(/*passWentThrough=*/false);
        throw;
    }
    retries_.save(/*passWentThrough=*/true);
    ledger_.recordLeftOut();
    engine_.quietBasis_ = basisLeft(closedOnFirstViews);
    return ended();
}

// A pass that left paths out ends in the error that names them, its summary inside.
SyncSummary ReconcilePass::ended() {
    if (ledger_.skipLines() > 0) throw PathsSkippedError(std::move(summary_), ledger_.skipLines(), ledger_.firstReason());
    return std::move(summary_);
}

// What the settled pass left out waits as it did: no retry has fallen due (the file holds
// the records that pass left), and the binding's state holds as many deletions as that
// pass held, not let through since.
bool ReconcilePass::stillHolds(const QuietBasis& was, const HeldDeletions& held) const {
    return retries_.stored() == was.waiting && retries_.noneDue(was.waiting) &&
           held.paths.size() == was.heldDeletions && !held.allowed;
}

bool ReconcilePass::mayStayQuiet(const QuietBasis& was, const PassHints& hints) const {
    return mayCheckQuietly(was, hints) && startedAt_ - was.scannedAt < engine_.fullScanInterval();
}

bool ReconcilePass::mayCheckQuietly(const QuietBasis& was, const PassHints& hints) const {
    return was.settled && hints.localUnchanged && !was.listing.empty();
}

// Only the digest is made, no view: a scan that finds the folder as the settled pass
// did needs none. One that met a folder it could not list finds a path left out, not a
// settled state; the pass then looks at everything. The names the scan refuses are in the
// digest: the same digest, the same names skipped.
bool ReconcilePass::scanFindsAsSettled(const QuietBasis& was) {
    const std::optional<std::string> digest = gathering_.digestLocal();
    return digest && *digest == was.localDigest;
}

// Nothing changed on either side since a pass that found both in sync: its files are
// still in sync, and what it left out is told again as a whole pass would tell it now,
// in the same order: the paths skipped for their names and those waiting for their retry
// (the pass ending in the same error), the held deletions, the counts of what the rules
// and the excluded folders leave out.
SyncSummary ReconcilePass::quietSummary(QuietBasis was) {
    for (const SkippedPath& name : was.namesSkipped) ledger_.skip(name.key, name.shown, name.detail);
    retries_.tellWaiting(was.waiting, was.waitingShown, ledger_);
    if (was.heldDeletions > 0) {
        summary_.heldDeletions = int(was.heldDeletions);
        summary_.record("", texts::deletionsHeld, was.heldDetail);
    }
    summary_.unchanged = was.filesInSync;
    recordLeftOutCounts(summary_, was.ignored, was.excluded);
    engine_.quietBasis_ = std::move(was);
    return ended();
}

// Only a pass that had nothing to do, left no path out for a later pass to look at, no
// upload pending and no line but "in sync" is one a later pass may stand on without
// looking again; but for what it tells again as it was: the counts of what the rules
// and the excluded folders left out, the paths skipped for their names, the paths
// waiting for their retry (an upload of one may be pending), and the deletions it held.
QuietBasis ReconcilePass::basisLeft(bool closedOnFirstViews) const {
    const RemoteView& remote = views_.remote();
    const bool settled = closedOnFirstViews && !ledger_.leavesOutForLater() && skippedOnlyToTellAgain() &&
                         remote.unsafePaths.empty() && remote.unsendableETagPaths.empty() && pendingOnlyWaiting() &&
                         summary_.fileStatuses.allIn({texts::inSync, texts::leftOutByPatterns, texts::leftOutBySelection,
                                                      texts::pathSkipped, texts::deletionsHeld});
    if (!settled) return {};
    QuietBasis basis{.settled = true,
                     .listing = remote.validator,
                     .filesInSync = summary_.unchanged,
                     .scannedAt = startedAt_,
                     .localDigest = firstScanDigest_,
                     .ignored = ledger_.ignoredCount(),
                     .excluded = ledger_.excludedCount(),
                     .waiting = retries_.left(),
                     .waitingShown = {},
                     .namesSkipped = ledger_.namesSkipped(),
                     .heldDeletions = 0,
                     .heldDetail = {}};
    for (const auto& [key, retry] : basis.waiting) basis.waitingShown.emplace(key, views_.shownPath(key));
    if (summary_.heldDeletions > 0) {
        basis.heldDeletions = std::size_t(summary_.heldDeletions);
        for (const FileSyncStatus& line : summary_.fileStatuses)
            if (line.state == texts::deletionsHeld) basis.heldDetail = line.detail;
    }
    return basis;
}

// Every path the pass skipped, with one line each, was skipped for its name at the
// gathering or waits for its retry (held back still waiting, or its request failed: the
// records it leaves name it), and nothing else. A step's lasting failure (a link in the
// way, no access, another kind in the way) may lie in what neither the watcher nor the
// scan sees, such as the recovery area, so every whole pass tries that path again.
bool ReconcilePass::skippedOnlyToTellAgain() const {
    std::set<std::string, std::less<>> toldAgain;
    for (const SkippedPath& name : ledger_.namesSkipped()) toldAgain.insert(name.key);
    for (const auto& [key, retry] : retries_.left()) toldAgain.insert(key);
    return ledger_.skipLines() == ledger_.skippedKeys().size() && ledger_.skippedKeys() == toldAgain;
}

// An upload left pending is resumed by the pass that tries its path again.
bool ReconcilePass::pendingOnlyWaiting() const {
    const RetryRecords& waiting = retries_.left();
    return std::all_of(baseline_.pendingUploads().begin(), baseline_.pendingUploads().end(),
                       [&waiting](const auto& pending) { return waiting.contains(pathKey(pending.first)); });
}

// The manifest loads while the first listing downloads and the folder is scanned. The
// ignore rules are read first, from the rules file as it is at the start of the pass, and
// the excluded folders as the binding's settings hold them then.
void ReconcilePass::gather(std::optional<RemoteView> listed) {
    ledger_.setIgnoreRules(IgnoreRules::forBinding(engine_.root(), engine_.defaultIgnores()));
    ledger_.setExcludedFolders(engine_.excludedFolders());
    auto [remote, local] = gathering_.listAndScan(
        /*first=*/true, [this] { baseline_.load(engine_.manifestStore()); }, std::move(listed));
    firstScanDigest_ = gathering_.firstScanDigest();
    ledger_.leaveOutIgnored(remote, local);
    views_.take(std::move(remote), std::move(local));
    ledger_.markUnknown(views_.remote().unsendableETagPaths);
    views_.hide(ledger_);
    ledger_.leaveOutIgnoredBaseline(baseline_.loaded());
    baseline_.take(ledger_);
    recordManifestSource();
    recordUnsafePaths();
    retries_.holdWaiting(views_, ledger_);
}

// The transfers in flight end with the file phase: downloads it did not reach leave no
// staging file, even when it fails. The folder deletions take a listing and scan of
// their own, so they run only where the first views show a folder they might delete;
// one deleted during the pass is the next pass's to find. Without them, a pass that
// did work closes on its first views and that work (ClosingBaseline.h).
bool ReconcilePass::runPhases() {
    KindConflicts(engine_, views_, baseline_, ledger_, known_, gathering_, summary_).resolve();
    FolderCreation folders(engine_, views_, baseline_.byKey(), ledger_, known_, summary_);
    folders.createRemoteFoldersLocally();
    if (!engine_.readOnly()) folders.createLocalFoldersRemotely();
    DeletionHold(engine_, views_, baseline_, ledger_, summary_).decide();
    FileReconciliation(engine_, views_, baseline_, ledger_, known_, summary_).run();
    ClosingBaseline closing(engine_, views_, baseline_, ledger_, known_, gathering_);
    const bool folderDeletions = mayDeleteFolders();
    if (movedNothing() && !folderDeletions) {
        closing.closeOn(views_.remote(), views_.local());
        return true;
    }
    if (!folderDeletions) {
        closing.closeOnWork();
        return false;
    }
    FolderDeletions(engine_, views_, baseline_.byKey(), ledger_, gathering_, summary_).run();
    closing.close();
    return false;
}

bool ReconcilePass::movedNothing() const {
    return summary_.uploaded + summary_.downloaded + summary_.deleted + summary_.conflicts == 0 && known_.empty();
}

bool ReconcilePass::mayDeleteFolders() const {
    AscendingFinder localAt(views_.local());
    AscendingFinder remoteAt(views_.remote().items);
    for (const auto& [key, base] : baseline_.byKey()) {
        if (ledger_.holdsAtOrBelow(key)) continue;  // stays with the deletions held below it
        const LocalItem* local = localAt.find(key);
        const RemoteItem* remote = remoteAt.find(key);
        const bool localFolder = local && local->isDirectory;
        const bool remoteFolder = remote && isFolder(*remote);
        if ((base.isDirectory || localFolder || remoteFolder) && !(localFolder && remoteFolder)) return true;
    }
    return false;
}

// A baseline read from the last good manifest, or none read at all, is told in the
// pass's result; the load has logged it.
void ReconcilePass::recordManifestSource() {
    if (baseline_.source() == ManifestSource::Previous)
        summary_.record("", texts::syncRecord, texts::syncRecordFellBackDetail);
    if (baseline_.source() == ManifestSource::Lost) summary_.record("", texts::syncRecord, texts::syncRecordLostDetail);
}

// Paths of the first listing that the pass leaves out are shown once per pass; the later
// listings leave them out silently.
void ReconcilePass::recordUnsafePaths() {
    for (const std::string& path : views_.remote().unsafePaths)
        summary_.record(shownName(path), texts::unsafeRemotePath, remotePathFaultDetail(pathFault(path)));
    for (const std::string& path : views_.remote().unsendableETagPaths)
        summary_.record(shownName(path), texts::unsafeRemotePath, texts::unsendableRemoteETagDetail);
}

}  // namespace zelu
