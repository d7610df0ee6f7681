/*
 * Works out which baseline files the pass would remove on either side and withholds the whole set
 * when it exceeds the engine's threshold without having been allowed. The prediction runs the file
 * phase's own row lookup over the first views, so both must be given the same facts. The verdict
 * lives in two places: the ledger for this pass, the binding's state file for later ones.
 */
#include "sync/pass/DeletionHold.h"

#include <algorithm>

#include "service/LogHook.h"
#include "sync/SyncEngine.h"
#include "sync/manifest/BindingState.h"
#include "sync/pass/FileDecisionTable.h"
#include "sync/pass/FirstViews.h"
#include "sync/pass/PassBaseline.h"
#include "sync/pass/PassLedger.h"
#include "sync/records/SyncTexts.h"

namespace zelu {

namespace {

bool deletes(const FileRow& row) {
    return std::any_of(row.steps.begin(), row.steps.end(),
                       [](FileStep step) { return step == FileStep::DeleteRemote || step == FileStep::QuarantineLocal; });
}

}  // namespace

DeletionHold::DeletionHold(const SyncEngine& engine, const FirstViews& views, const PassBaseline& baseline,
                           PassLedger& ledger, SyncSummary& summary)
    : engine_(engine), views_(views), baseline_(baseline), ledger_(ledger), summary_(summary) {}

// The baseline's files whose row deletes on one side, as the file phase will pick it.
std::set<std::string, std::less<>> DeletionHold::deletions(std::size_t& baselineFiles) const {
    std::set<std::string, std::less<>> found;
    baselineFiles = 0;
    for (const auto& [key, base] : baseline_.byKey()) {
        if (base.isDirectory) continue;
        // Counted before the skip test, so skipped files still belong to the total the threshold
        // is measured against.
        ++baselineFiles;
        const std::string path(key);
        if (ledger_.isSkipped(path)) continue;
        const LocalItem* local = views_.local().find(key);
        const RemoteItem* remote = views_.remote().find(key);
        // A folder standing where the baseline has a file counts as that file being absent, on
        // either side.
        if (local && local->isDirectory) local = nullptr;
        if (remote && isFolder(*remote)) remote = nullptr;
        if (deletes(pickFileRow(fileFacts(&base, local, remote, engine_.readOnly())))) found.insert(path);
    }
    return found;
}

void DeletionHold::decide() {
    std::size_t files = 0;
    std::set<std::string, std::less<>> found = deletions(files);
    const BindingStateFile state(stateFileOf(engine_.manifestURL()));
    const BindingSyncState known = state.load();
    const bool many = engine_.deletionThreshold().exceededBy(found.size(), files);
    // std::includes needs both sets in the same order. With a, b and c allowed, finding a and c
    // passes; finding a and d does not, and the new set is held afresh.
    const bool allowed = known.heldDeletions.allowed &&
                         std::includes(known.heldDeletions.paths.begin(), known.heldDeletions.paths.end(),
                                       found.begin(), found.end());
    if (!many || allowed) {
        // Clearing the record also ends the allowance, so a later mass deletion is held again.
        if (!known.heldDeletions.empty()) state.update([](BindingSyncState& s) { s.heldDeletions = {}; });
        return;
    }
    // Taken now because `found` is moved into the ledger before the count is reported.
    const std::size_t held = found.size();
    std::set<std::string> paths(found.begin(), found.end());
    state.update([&](BindingSyncState& s) { s.heldDeletions = {std::move(paths), false}; });
    ledger_.hold(std::move(found));
    summary_.heldDeletions = int(held);
    summary_.record("", texts::deletionsHeld, texts::deletionsHeldDetail(held, files));
    logLine(LogLevel::Warning, "sync", "'" + engine_.scopeLabel() + "': " + std::to_string(held) + " of " +
                                           std::to_string(files) + " files would be deleted; all of them are held");
}

}  // namespace zelu
