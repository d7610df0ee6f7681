// The engine's local steps: its scan, and the steps that replace, remove or keep a local
// item. Each of the latter opens the item's folder below the root without following
// links and checks, on that folder's descriptor right before the change, that the item
// is still what the scan saw.
#include <unistd.h>

#include <cerrno>

#include "sync/SyncEngine.h"
#include "sync/local/LocalPaths.h"
#include "sync/local/LocalScan.h"
#include "sync/local/RecoveryArea.h"
#include "sync/records/SyncErrors.h"

namespace zelu {

// Gets the file staged; nothing replaces the destination until the caller commits. The check holds
// seen as a pointer, so that entry must outlive the returned download, as stageDownload arranges
// by keeping it beside the download.
StagedDownload SyncEngine::fetchFile(const RemoteEntry& remote, const std::string& path,
                                     const LocalEntry* seen) const {
    RootFolder root = rootFolder();
    ItemPlace place;
    // Hands out a bare descriptor number, while place, declared outside the lambda, keeps owning
    // the folder after the lambda returns.
    auto openFolder = [&] {
        place = openItemPlace(root.get(), path, /*createFolders=*/true);
        if (isSymbolicLink(place.folder.get(), place.name)) throw UnsafeLocalPathError(path);
        return place.folder.get();
    };
    // For "Docs/a.txt" the name is "a.txt". A null seen means that the scan found nothing at the
    // path, so the target is expected to be absent.
    DownloadTarget target{openFolder, relativePieces(path).back(), root_ / path,
                          [seen](int folder, const std::string& name) { return stillAsScanned(folder, name, seen); },
                          /*expectAbsent=*/seen == nullptr};
    return api_.fetch(remote, target);
}

// Stages and commits in one go, for a caller that does not overlap several downloads.
DownloadResult SyncEngine::downloadFile(const RemoteEntry& remote, const std::string& path,
                                        const LocalEntry* seen) const {
    return fetchFile(remote, path, seen).commit();
}

// True means that this call removed the file. False means there was nothing to remove or the item
// no longer matches the scan, and the disk is left alone.
bool SyncEngine::removeLocalFile(const std::string& path, const LocalEntry& seen) const {
    RootFolder root = rootFolder();
    ItemPlace place = openItemPlace(root.get(), path, /*createFolders=*/false);
    if (!place.folder || !stillAsScanned(place.folder.get(), place.name, &seen)) return false;
    // Flag 0 removes files but never a folder. The item can still vanish after the check, which
    // ENOENT reports as false; other errors throw.
    if (::unlinkat(place.folder.get(), place.name.c_str(), 0) != 0) {
        if (errno == ENOENT) return false;
        throwFileError("cannot remove item", root_ / path, errno);
    }
    return true;
}

// Drops the list of unlisted folders, so a caller that infers deletions from missing paths needs
// the other overload.
LocalSnapshot SyncEngine::localSnapshot() const {
    std::set<std::string> unlisted;
    return localSnapshot(unlisted);
}

LocalSnapshot SyncEngine::localSnapshot(std::set<std::string>& unlistedFolders, bool removeStaging) const {
    LocalSnapshot snapshot;
    RootFolder root = rootFolder();
    walkLocalFolder(
        root.get(), root_,
        [&snapshot](std::string_view path, bool isFolder, std::int64_t size, std::int64_t mtimeNs) {
            // The walk lends the path as a view, so the snapshot makes its own copies for the key
            // and the entry.
            snapshot.insert_or_assign(std::string(path), LocalEntry{std::string(path), isFolder, size, mtimeNs});
        },
        &unlistedFolders, removeStaging);
    return snapshot;
}

std::filesystem::path SyncEngine::conflictURL(const std::string& path, const std::string& label) const {
    RootFolder root = rootFolder();
    return recoveryPlace(root_, root.get(), path, label);
}

void SyncEngine::preserveLocal(const std::string& path, const std::string& label) const {
    RootFolder root = rootFolder();
    copyToRecovery(root_, root.get(), path, label);
}

// Uses the same move as moveLocalCopyAside; the label tells a remote deletion from a folder left
// out of the sync.
void SyncEngine::quarantineLocal(const std::string& path) const {
    RootFolder root = rootFolder();
    moveToRecovery(root_, root.get(), path, "remote-deleted");
}

}  // namespace zelu
