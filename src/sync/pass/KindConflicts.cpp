// Phase A: a path that is a folder on one side and a file on the other takes the remote
// kind; the local item is kept in the recovery area first. The remote side is never
// changed here.
#include "sync/pass/ReconcilePass.h"
#include "sync/records/SyncTexts.h"

namespace zelu {

namespace {
const std::string typeConflictsLabel = "type-conflicts";
}

void ReconcilePass::resolveKindConflicts() {
    // Paths on both sides whose kinds agree are no candidates; only a resolution or an
    // edit made meanwhile could change that, and each candidate is checked again below.
    std::vector<std::string> candidates;
    AscendingFinder remoteAt(remote_.items);
    for (const auto& [key, local] : local_)
        if (const RemoteItem* remote = remoteAt.find(key); remote && isFolder(*remote) != local.isDirectory)
            candidates.emplace_back(key);
    for (const std::string& key : candidates) {
        bool resolved = false;
        // A conflict left half done is seen afresh by the scan after it.
        if (!attempt(key, [&] { resolved = resolveKindConflict(key); }) || resolved) local_ = scanLocal();
    }
}

bool ReconcilePass::resolveKindConflict(const std::string& key) {
    const LocalItem* found = local_.find(key);
    if (!found) return false;  // left with a folder resolved before
    const LocalEntry local = found->entry();
    const RemoteItem* listed = remote_.find(key);
    if (!listed || isFolder(*listed) == local.isDirectory) return false;  // hidden, or kinds agree
    const RemoteEntry remote = listed->entry();

    // The local item gives way only while it is what the scan saw; otherwise the path
    // is left to the next pass, which sees the edit.
    guardedLocation(local.path);
    if (local.isDirectory) {
        engine_.quarantineLocal(local.path);
        const DownloadResult got = engine_.downloadFile(remote, local.path, nullptr);
        if (!got.committed()) {
            holdKindConflict(key);
            return true;
        }
        known_[key] = {local.path, signatureAfterDownload(local.path, got), remote.etag};
    } else {
        engine_.preserveLocal(local.path, typeConflictsLabel);
        if (!engine_.removeLocalFile(local.path, local)) {
            holdKindConflict(key);
            return true;
        }
        engine_.makeLocalFolder(local.path);
    }
    record(local.path, &texts::kindConflict, &texts::kindConflictDetail, {.conflicts = 1});
    return true;
}

}  // namespace zelu
