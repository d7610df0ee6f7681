// The engine's steps that replace or remove a local item: each opens the item's folder
// below the root without following links and checks, on that folder's descriptor right
// before the change, that the item is still what the scan saw.
#include <unistd.h>

#include <cerrno>

#include "sync/LocalPaths.h"
#include "sync/LocalScan.h"
#include "sync/SyncEngine.h"
#include "sync/SyncErrors.h"

namespace zelu {

StagedDownload SyncEngine::fetchFile(const RemoteEntry& remote, const std::string& path,
                                     const LocalEntry* seen) const {
    FileDescriptor root = openRootFolder(root_);
    ItemPlace place;
    auto openFolder = [&] {
        place = openItemPlace(root.get(), path, /*createFolders=*/true);
        if (isSymbolicLink(place.folder.get(), place.name)) throw UnsafeLocalPathError(path);
        return place.folder.get();
    };
    DownloadTarget target{openFolder, relativePieces(path).back(), root_ / path,
                          [seen](int folder, const std::string& name) { return stillAsScanned(folder, name, seen); },
                          /*expectAbsent=*/seen == nullptr};
    return api_.fetch(remote, target);
}

DownloadResult SyncEngine::downloadFile(const RemoteEntry& remote, const std::string& path,
                                        const LocalEntry* seen) const {
    return fetchFile(remote, path, seen).commit();
}

bool SyncEngine::removeLocalFile(const std::string& path, const LocalEntry& seen) const {
    FileDescriptor root = openRootFolder(root_);
    ItemPlace place = openItemPlace(root.get(), path, /*createFolders=*/false);
    if (!place.folder || !stillAsScanned(place.folder.get(), place.name, &seen)) return false;
    if (::unlinkat(place.folder.get(), place.name.c_str(), 0) != 0) {
        if (errno == ENOENT) return false;
        throwFileError("cannot remove item", root_ / path, errno);
    }
    return true;
}

}  // namespace zelu
