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
#include <algorithm>

#include "sync/local/LocalPaths.h"
#include "sync/pass/ReconcilePass.h"
#include "sync/records/SyncTexts.h"

namespace zelu {

namespace {
const std::string noDetail;
}

bool ReconcilePass::knownFolder(const std::string& key) const {
    const BaselineItem* base = baseline_.find(key);
    return base && base->isDirectory;
}

bool ReconcilePass::insideRemotelyDeleted(const std::string& key) const {
    for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
        const std::string folder = key.substr(0, slash);
        if (!baseline_.contains(folder)) continue;
        const LocalItem* local = local_.find(folder);
        if (local && local->isDirectory && !remote_.find(folder) &&
            !remote_.holdsContentBelow(folder))
            return true;
    }
    return false;
}

void ReconcilePass::createRemoteFoldersLocally() {
    // Only the folders missing locally, as (depth, listing order, key): parents first,
    // then the listing's order.
    struct Missing {
        int depth;
        std::size_t order;
        std::string_view key;
        const RemoteItem* entry;
    };
    std::vector<Missing> folders;
    AscendingFinder localAt(local_);
    for (const auto& [key, item] : remote_.items)
        if (isFolder(item) && !localAt.find(key) && !knownFolder(std::string(key)))
            folders.push_back({pathDepth(item.path), item.order, key, &item});
    std::sort(folders.begin(), folders.end(), [](const Missing& a, const Missing& b) {
        return a.depth != b.depth ? a.depth < b.depth : a.order < b.order;
    });
    // Parents come first, so the maker mostly finds a folder's parent still open.
    FileDescriptor root = openRootFolder(engine_.root());
    FolderMaker maker(root.get());
    for (const Missing& folder : folders) {
        const std::string key(folder.key);
        attempt(key, [&] {
            const KeyedPath path = spellFromRemote(key, folder.entry->path);
            maker.make(path.localName);
            record(path.localName, &texts::folderDownload, &noDetail, {.downloaded = 1});
        });
    }
}

void ReconcilePass::createLocalFoldersRemotely() {
    // Only the folders missing remotely, parents first (then in key order).
    std::vector<std::pair<int, std::string>> folders;
    AscendingFinder remoteAt(remote_.items);
    for (const auto& [key, local] : local_) {
        if (!local.isDirectory || remoteAt.find(key)) continue;
        std::string folder(key);
        if (!baseline_.contains(folder) && !insideRemotelyDeleted(folder))
            folders.emplace_back(pathDepth(local.path), std::move(folder));
    }
    std::stable_sort(folders.begin(), folders.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [depth, key] : folders) {
        attempt(key, [&] {
            const KeyedPath path = spellFromLocal(key, std::string(local_.at(key).path));
            engine_.api().createFolderAbsolute(engine_.api().scopedPath(path.remoteName));
            record(path.localName, &texts::folderUpload, &noDetail, {.uploaded = 1});
        });
    }
}

}  // namespace zelu
