/*
 * Makes the folders one side lacks, in two separate runs of the same shape: gather the missing
 * keys from the first views, sort them by depth, then make each one inside its own ledger attempt.
 * The views are not updated as folders are made, so each list is complete before its first folder
 * is created. Each success is noted among the known files and counted in the summary.
 */
#include "sync/pass/FolderCreation.h"

#include <algorithm>
#include <vector>

#include "sync/SyncEngine.h"
#include "sync/local/LocalPaths.h"
#include "sync/pass/DecisionRows.h"
#include "sync/pass/FileDecisionTable.h"
#include "sync/pass/FirstViews.h"
#include "sync/pass/KnownFiles.h"
#include "sync/pass/PassLedger.h"
#include "sync/pass/PassPaths.h"
#include "sync/records/SyncTexts.h"

namespace zelu {

namespace {
const std::string noDetail;
}

// Tests each ancestor from the top down, but not the key itself: for "a/b/c" it looks at "a", then
// "a/b". One ancestor is enough if the baseline has it, it is a folder here, and the listing shows
// neither it nor anything below it.
bool insideRemotelyDeleted(const std::string& key, const BaselineView& baseline, const FirstViews& views) {
    for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
        const std::string folder = key.substr(0, slash);
        if (!baseline.contains(folder)) continue;
        const LocalItem* local = views.local().find(folder);
        if (local && local->isDirectory && !views.remote().find(folder) && !views.remote().holdsContentBelow(folder))
            return true;
    }
    return false;
}

FolderCreation::FolderCreation(const SyncEngine& engine, const FirstViews& views, const BaselineView& baseline,
                               PassLedger& ledger, KnownFiles& known, SyncSummary& summary)
    : engine_(engine), views_(views), baseline_(baseline), ledger_(ledger), known_(known), summary_(summary) {}

// A baseline file does not count here: a remote folder that took the place of a file is still new
// and gets made locally.
bool FolderCreation::knownFolder(const std::string& key) const {
    const BaselineItem* base = baseline_.find(key);
    return base && base->isDirectory;
}

void FolderCreation::createRemoteFoldersLocally() {
    // Only the folders missing locally, as (depth, listing order, key): parents first,
    // then the listing's order.
    struct Missing {
        int depth;
        std::size_t order;
        std::string_view key;
        const RemoteItem* entry;
    };
    std::vector<Missing> folders;
    AscendingFinder localAt(views_.local());
    for (const auto& [key, item] : views_.remote().items)
        if (isFolder(item) && !localAt.find(key) && !knownFolder(std::string(key)))
            folders.push_back({pathDepth(item.path), item.order, key, &item});
    std::sort(folders.begin(), folders.end(), [](const Missing& a, const Missing& b) {
        return a.depth != b.depth ? a.depth < b.depth : a.order < b.order;
    });
    // Parents come first, so the maker mostly finds a folder's parent still open.
    RootFolder root = engine_.rootFolder();
    FolderMaker maker(root.get());
    for (const Missing& folder : folders) {
        const std::string key(folder.key);
        ledger_.attempt(key, [&] {
            const KeyedPath path = spellFromRemote(views_, key, folder.entry->path);
            maker.make(path.localName);
            // An exception from make() skips both this note and the summary row, so neither speaks
            // of a folder that was not made.
            known_.noteFolderMade(key, path.localName, folder.entry->etag);
            recordRow(summary_, path.localName, &texts::folderDownload, &noDetail, {.downloaded = 1});
        });
    }
}

void FolderCreation::createLocalFoldersRemotely() {
    // Only the folders missing remotely, parents first (then in key order).
    std::vector<std::pair<int, std::string>> folders;
    AscendingFinder remoteAt(views_.remote().items);
    for (const auto& [key, local] : views_.local()) {
        if (!local.isDirectory || remoteAt.find(key)) continue;
        std::string folder(key);
        // The depth comes from the scan's path and not from the string being moved, so the order
        // in which the two arguments are evaluated does not matter.
        if (!baseline_.contains(folder) && !insideRemotelyDeleted(folder, baseline_, views_))
            folders.emplace_back(pathDepth(local.path), std::move(folder));
    }
    // The keys were gathered in ascending order, and a stable sort keeps that order among folders
    // of equal depth.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : folders) {
        const std::string& key = entry.second;  // a named reference: clang 14 cannot capture a binding
        ledger_.attempt(key, [&] {
            const KeyedPath path = spellFromLocal(views_, key, std::string(views_.local().at(key).path));
            engine_.api().createFolderAbsolute(engine_.api().scopedPath(path.remoteName));
            known_.noteFolderMade(key, path.localName, etagUnknown);
            recordRow(summary_, path.localName, &texts::folderUpload, &noDetail, {.uploaded = 1});
        });
    }
}

}  // namespace zelu
