// The reconcile pass from start to end: gathering the three views, then the phases in
// their fixed order. A second pass of the same engine waits for the first.
//
// Each listing downloads on a thread of its own while the local folder is scanned. A
// pass whose first listing and scan leave nothing to do (no transfer, deletion, folder
// or conflict, and no baseline folder missing on either side) closes on those views: a
// later listing and scan could only show changes made since, which the next pass sees.
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <optional>

#include "service/Cancellation.h"

#include "sync/local/LocalScan.h"
#include "sync/pass/PassLog.h"
#include "sync/pass/ReconcilePass.h"
#include "sync/records/SyncErrors.h"
#include "sync/records/SyncTexts.h"

namespace zelu {

SyncSummary SyncEngine::syncOnce() {
    std::lock_guard<std::mutex> lock(passMutex_);
    return loggedPass(scopeLabel(), root(), [this] { return ReconcilePass(*this).run(); });
}

namespace {

std::size_t nameLimitAt(const std::filesystem::path& root) {
    const long limit = ::pathconf(root.c_str(), _PC_NAME_MAX);
    return limit > 0 ? std::size_t(limit) : 255;
}

// The listing, gathered into its view while it is decoded.
RemoteView fetchListing(const DesktopAPI& api) {
    RemoteGathering gathering;
    api.tree(gathering);
    return gathering.finish();
}

}  // namespace

ReconcilePass::ReconcilePass(SyncEngine& engine)
    : engine_(engine), summary_(engine.scopeLabel()), localNameLimit_(nameLimitAt(engine.root())) {}

SyncSummary ReconcilePass::run() {
    engine_.api().ensureRemotePath();
    // The manifest loads while the first listing downloads and the folder is scanned.
    std::tie(remote_, local_) = listAndScan(/*first=*/true, [this] { loadManifest(); });
    markUnknown(remote_.unsendableETagPaths);
    hideUnknown(local_);
    hideUnknown(remote_);
    takeBaseline();
    recordUnsafePaths();
    try {
        resolveKindConflicts();
        createRemoteFoldersLocally();
        if (!engine_.readOnly()) createLocalFoldersRemotely();
        reconcileFiles();
        if (leftNothingToDo()) {
            closeOn(remote_, local_);
        } else {
            applyFolderDeletions(folderPaths());
            close();
        }
    } catch (...) {
        dropWaiting();  // downloads the pass did not reach leave no staging file
        keepProgress();
        throw;
    }
    if (skipLines_ > 0) throw PathsSkippedError(std::move(summary_), skipLines_);
    return std::move(summary_);
}

void ReconcilePass::loadManifest() {
    LoadedManifest loaded = engine_.manifestStore().loadWithState();
    loaded_ = std::move(loaded.manifest.entries);
    manifest_.pendingUploads = std::move(loaded.manifest.pendingUploads);
    manifestFileIsWhole_ = loaded.fileIsWhole;
    loadedPending_ = manifest_.pendingUploads;
}

// One copy of the baseline where it can serve as both: the loaded entries become the
// keyed view when every key is already composed and nothing is hidden from the pass.
// Otherwise the view is keyed and screened apart, and the loaded entries keep the
// manifest's own spelling of every entry for the close.
void ReconcilePass::takeBaseline() {
    baselineIsLoaded_ = unknownFolders_.empty() && unknownItems_.empty() &&
                        std::all_of(loaded_.begin(), loaded_.end(), [](const auto& e) { return isComposedKey(e.first); });
    if (baselineIsLoaded_) {
        baseline_ = std::move(loaded_);
        loaded_ = {};
    } else {
        baseline_ = keyBaseline(loaded_);
        hideUnknown(baseline_);
    }
}

// The view stops serving as the loaded entries before anything is hidden from it.
void ReconcilePass::hideUnknownBaseline() {
    if (baselineIsLoaded_) {
        loaded_ = std::move(baseline_);
        baseline_ = keyBaseline(loaded_);
        baselineIsLoaded_ = false;
    }
    hideUnknown(baseline_);
}

const BaselineView& ReconcilePass::loadedEntries() const { return baselineIsLoaded_ ? baseline_ : loaded_; }

RemoteView ReconcilePass::listRemote(bool first) { return gatherListing(fetchListing(engine_.api()), first); }

RemoteView ReconcilePass::gatherListing(RemoteView view, bool first) {
    hideUnknown(view);
    screenRemote(view, first);
    return view;
}

// The listing's thread carries the pass's cancellation. When both sides fail, the
// listing's error is the one reported. The first scan sweeps the download staging files
// a client stopped mid-download left behind; the first listing reports the paths the
// local side cannot hold.
std::pair<RemoteView, LocalView> ReconcilePass::listAndScan(bool first, const std::function<void()>& meanwhile) {
    auto listing = std::async(std::launch::async, [&api = engine_.api(), token = CancelScope::currentShared()] {
        CancelScope scope(token);
        return fetchListing(api);
    });
    std::future<void> besides;
    if (meanwhile) besides = std::async(std::launch::async, meanwhile);
    std::optional<LocalView> local;
    std::exception_ptr scanError;
    try {
        local = scanLocal(/*removeStaging=*/first);
    } catch (...) {
        scanError = std::current_exception();
    }
    if (besides.valid()) besides.get();
    RemoteView remote = gatherListing(listing.get(), first);  // the scan may have met a folder it could not list
    if (scanError) std::rethrow_exception(scanError);
    return {std::move(remote), std::move(*local)};
}

// Nothing changed on either side, nothing was left for the next pass, and every folder
// the baseline knows, or that sits at a path the baseline knows, is a folder on both
// sides: the folder deletions would find no row to act on.
bool ReconcilePass::leftNothingToDo() const {
    if (summary_.uploaded + summary_.downloaded + summary_.deleted + summary_.conflicts > 0 || !known_.empty())
        return false;
    AscendingFinder localAt(local_);
    AscendingFinder remoteAt(remote_.items);
    for (const auto& [key, base] : baseline_) {
        const LocalItem* local = localAt.find(key);
        const RemoteItem* remote = remoteAt.find(key);
        const bool localFolder = local && local->isDirectory;
        const bool remoteFolder = remote && isFolder(*remote);
        if ((base.isDirectory || localFolder || remoteFolder) && !(localFolder && remoteFolder)) return false;
    }
    return true;
}

LocalView ReconcilePass::scanLocal(bool removeStaging) const {
    std::set<std::string> unlisted;
    LocalGathering gathering;
    walkLocalFolder(
        engine_.root(),
        [&gathering](std::string_view path, bool isFolder, std::int64_t size, std::int64_t mtimeNs) {
            gathering.take(path, isFolder, size, mtimeNs);
        },
        &unlisted, removeStaging);
    LocalView view = gathering.finish();
    for (const std::string& path : unlisted) unknownFolders_.insert(pathKey(path));
    hideUnknown(view);
    return view;
}

// Paths of the first listing that could leave the bound folder are shown once per pass;
// the later listings leave them out silently.
void ReconcilePass::recordUnsafePaths() {
    for (const std::string& path : remote_.unsafePaths) summary_.record(path, texts::unsafeRemotePath, texts::unsafeRemotePathDetail);
    for (const std::string& path : remote_.unsendableETagPaths)
        summary_.record(path, texts::unsafeRemotePath, texts::unsendableRemoteETagDetail);
}

void ReconcilePass::record(const std::string& path, const std::string* state, const std::string* detail,
                           const CounterSteps& counters) {
    counters.addTo(summary_);
    if (state) summary_.record(path, *state, detail ? *detail : std::string());
}

}  // namespace zelu
