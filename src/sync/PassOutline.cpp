// The reconcile pass from start to end: gathering the three views, then the phases in
// their fixed order. A second pass of the same engine waits for the first.
#include <unistd.h>

#include <mutex>

#include "sync/PassLog.h"
#include "sync/ReconcilePass.h"
#include "sync/SyncErrors.h"
#include "sync/SyncTexts.h"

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

}  // namespace

ReconcilePass::ReconcilePass(SyncEngine& engine)
    : engine_(engine), summary_(engine.scopeLabel()), localNameLimit_(nameLimitAt(engine.root())) {}

SyncSummary ReconcilePass::run() {
    LoadedManifest loaded = engine_.manifestStore().loadWithState();
    manifest_ = std::move(loaded.manifest);
    manifestFileIsWhole_ = loaded.fileIsWhole;
    loadedPending_ = manifest_.pendingUploads;
    baseline_ = keyBaseline(manifest_.entries);
    engine_.api().ensureRemotePath();
    remote_ = listRemote(/*first=*/true);
    markUnknown(remote_.unsendableETagPaths);
    local_ = scanLocal(/*removeStaging=*/true);  // left by a client stopped mid-download
    hideUnknown(remote_);
    hideUnknown(baseline_);
    recordUnsafePaths();
    try {
        resolveKindConflicts();
        createRemoteFoldersLocally();
        if (!engine_.readOnly()) createLocalFoldersRemotely();
        reconcileFiles();
        applyFolderDeletions(folderPaths());
        close();
    } catch (...) {
        keepProgress();
        throw;
    }
    if (skipLines_ > 0) throw PathsSkippedError(std::move(summary_), skipLines_);
    return std::move(summary_);
}

RemoteView ReconcilePass::listRemote(bool first) {
    RemoteView view = gatherRemote(engine_.api().tree());
    hideUnknown(view);
    screenRemote(view, first);
    return view;
}

LocalView ReconcilePass::scanLocal(bool removeStaging) const {
    std::set<std::string> unlisted;
    LocalView view = keyLocal(engine_.localSnapshot(unlisted, removeStaging));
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
