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
#include <algorithm>
#include <set>

#include "sync/pass/FolderDecisionTable.h"
#include "sync/pass/ReconcilePass.h"

namespace zelu {

namespace {

ItemKind kindOf(const LocalItem* local) {
    return !local ? ItemKind::None : local->isDirectory ? ItemKind::Folder : ItemKind::File;
}

ItemKind kindOf(const RemoteItem* remote) {
    return !remote ? ItemKind::None : isFolder(*remote) ? ItemKind::Folder : ItemKind::File;
}

}  // namespace

// Folder keys of the three views, deepest first; equal depths in key order.
std::vector<std::string> ReconcilePass::folderPaths() const {
    std::set<std::string> keys;
    for (const auto& [key, item] : remote_.items)
        if (isFolder(item)) keys.emplace(key);
    for (const auto& [key, local] : local_)
        if (local.isDirectory) keys.emplace(key);
    for (const auto& [key, base] : baseline_)
        if (base.isDirectory) keys.emplace(key);
    std::vector<std::pair<int, std::string>> byDepth;
    byDepth.reserve(keys.size());
    for (auto node = keys.begin(); node != keys.end();) {
        auto taken = keys.extract(node++);
        byDepth.emplace_back(pathDepth(taken.value()), std::move(taken.value()));
    }
    std::stable_sort(byDepth.begin(), byDepth.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> ordered;
    ordered.reserve(byDepth.size());
    for (auto& [depth, key] : byDepth) ordered.push_back(std::move(key));
    return ordered;
}

void ReconcilePass::applyFolderDeletions(const std::vector<std::string>& folders) {
    std::pair<RemoteView, LocalView> views = listAndScan();
    RemoteView& remote2 = views.first;
    const LocalView& local2 = views.second;
    std::set<std::string> deletedHere;
    for (const std::string& key : folders) attempt(key, [&] { applyFolderDeletion(key, local2, remote2, deletedHere); });
}

void ReconcilePass::applyFolderDeletion(const std::string& key, const LocalView& local2, RemoteView& remote2,
                                        std::set<std::string>& deletedHere) {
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
    if (row->step == FolderStep::DeleteRemote && remote2.holdsContentBelow(key)) {
        remote2 = listRemote();  // emptied by this phase: take its etag as it is now
        deletedHere.clear();
        remote = remote2.find(key);
        row = &pickFolderRow(facts(remote));
    }
    if (row->step == FolderStep::Nothing) return;
    const KeyedPath path = spell(key, local, remote);
    guardedLocation(path.localName);
    switch (row->step) {
    case FolderStep::MakeLocalFolder:
        engine_.makeLocalFolder(path.localName);
        break;
    case FolderStep::DeleteRemote:
        engine_.api().deleteRemote(std::string(remote->path), std::string(remote->etag));
        deletedHere.insert(key);
        break;
    case FolderStep::QuarantineLocal:
        engine_.quarantineLocal(path.localName);
        break;
    case FolderStep::Nothing:
        break;
    }
    record(path.localName, row->state, row->detail, row->counters);
}

}  // namespace zelu
