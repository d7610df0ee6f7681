/*
 * Settles folders that one side no longer has, working from the deepest paths up. The candidates
 * come from the first views and the baseline, while each decision rests on a second scan and
 * listing shared by all candidates. Remote deletions made along the way are remembered in a set,
 * so a parent can be judged as if they had left the listing.
 */
#include <algorithm>
#include <set>

#include "sync/SyncEngine.h"
#include "sync/pass/FirstViews.h"
#include "sync/pass/FolderDecisionTable.h"
#include "sync/pass/FolderDeletions.h"
#include "sync/pass/PassGathering.h"
#include "sync/pass/PassLedger.h"
#include "sync/pass/PassPaths.h"

namespace zelu {

namespace {

ItemKind kindOf(const LocalItem* local) {
    return !local ? ItemKind::None : local->isDirectory ? ItemKind::Folder : ItemKind::File;
}

ItemKind kindOf(const RemoteItem* remote) {
    return !remote ? ItemKind::None : isFolder(*remote) ? ItemKind::Folder : ItemKind::File;
}

}  // namespace

FolderDeletions::FolderDeletions(const SyncEngine& engine, const FirstViews& views, const BaselineView& baseline,
                                 PassLedger& ledger, PassGathering& gathering, SyncSummary& summary)
    : engine_(engine), views_(views), baseline_(baseline), ledger_(ledger), gathering_(gathering), summary_(summary) {}

std::vector<std::string> FolderDeletions::folderPaths() const {
    // The set merges a folder seen in several views into one key and yields the keys in order,
    // which the stable sort below keeps within each depth.
    std::set<std::string> keys;
    for (const auto& [key, item] : views_.remote().items)
        if (isFolder(item)) keys.emplace(key);
    for (const auto& [key, local] : views_.local())
        if (local.isDirectory) keys.emplace(key);
    for (const auto& [key, base] : baseline_)
        if (base.isDirectory) keys.emplace(key);
    std::vector<std::pair<int, std::string>> byDepth;
    byDepth.reserve(keys.size());
    for (auto node = keys.begin(); node != keys.end();) {
        // The iterator moves on before its node is taken out, since it could not be advanced
        // afterwards. Extracting lets the key be moved rather than copied.
        auto taken = keys.extract(node++);
        byDepth.emplace_back(pathDepth(taken.value()), std::move(taken.value()));
    }
    std::stable_sort(byDepth.begin(), byDepth.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> ordered;
    ordered.reserve(byDepth.size());
    for (auto& [depth, key] : byDepth) ordered.push_back(std::move(key));
    return ordered;
}

void FolderDeletions::run() {
    const std::vector<std::string> folders = folderPaths();
    std::pair<RemoteView, LocalView> views = gathering_.listAndScan();
    // Not const: apply() may replace this listing with a newer one, which the folders after it
    // then use.
    RemoteView& remote2 = views.first;
    const LocalView& local2 = views.second;
    std::set<std::string> deletedHere;
    for (const std::string& key : folders) ledger_.attempt(key, [&] { apply(key, local2, remote2, deletedHere); });
}

void FolderDeletions::apply(const std::string& key, const LocalView& local2, RemoteView& remote2,
                            std::set<std::string>& deletedHere) {
    if (ledger_.holdsAtOrBelow(key)) return;  // waits with the deletions held below it
    const LocalItem* local = local2.find(key);
    auto facts = [&](const RemoteItem* remote) {
        return FolderFacts{.inBaseline = baseline_.contains(key),
                           .local = kindOf(local),
                           .remote = kindOf(remote),
                           .readOnly = engine_.readOnly(),
                           .remoteHasContent = remote2.holdsContentBelow(key, deletedHere)};
    };
    const RemoteItem* remote = remote2.find(key);
    const FolderRow* row = &pickFolderRow(facts(remote));
    // The row was picked with deletedHere discounted, but this test counts everything listed. If
    // "a/b" was just deleted, "a" reaches row 2 while the old listing still shows "a/b" below it,
    // so a new listing is needed.
    if (row->step == FolderStep::DeleteRemote && remote2.holdsContentBelow(key)) {
        remote2 = gathering_.listRemote();  // emptied by this phase: take its etag as it is now
        // The new listing already reflects those deletions; a folder that has reappeared since
        // must count as content again.
        deletedHere.clear();
        // The old pointer led into the listing just replaced. If the folder has gone meanwhile,
        // this is null and the new row is Nothing.
        remote = remote2.find(key);
        row = &pickFolderRow(facts(remote));
    }
    if (row->step == FolderStep::Nothing) return;
    // Ignored files go nowhere, not even into the recovery area with their folder: the
    // folder stays, and the next pass finds it local only.
    if (row->step == FolderStep::QuarantineLocal && ledger_.holdsIgnoredLocalContent(key)) return;
    const KeyedPath path = spell(views_, key, local, remote);
    guardedLocation(engine_, path.localName);
    switch (row->step) {
    case FolderStep::MakeLocalFolder:
        engine_.makeLocalFolder(path.localName);
        break;
    case FolderStep::DeleteRemote:
        engine_.api().deleteRemote(std::string(remote->path), std::string(remote->etag));
        // Reached only once the deletion has returned: after an exception the folder still counts
        // as content and keeps its parent in place.
        deletedHere.insert(key);
        break;
    case FolderStep::QuarantineLocal:
        engine_.quarantineLocal(path.localName);
        break;
    case FolderStep::Nothing:
        break;
    }
    recordRow(summary_, path.localName, row->state, row->detail, row->counters);
}

}  // namespace zelu
