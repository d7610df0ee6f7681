// The engine's excluded folders: the setting each pass reads as it starts, and moving a
// local copy aside when a folder already synced here is left out.
#include <mutex>

#include "sync/SyncEngine.h"
#include "sync/local/LocalPaths.h"
#include "sync/local/RecoveryArea.h"
#include "sync/records/PathKeys.h"

namespace zelu {

namespace {

bool isAtOrBelow(std::string_view path, std::string_view folder) {
    const std::string key = pathKey(path);
    return key == folder || (key.starts_with(folder) && key[folder.size()] == '/');
}

}  // namespace

std::vector<std::string> SyncEngine::excludedFolders() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return excludedFolders_;
}

void SyncEngine::setExcludedFolders(std::vector<std::string> remotePaths) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    if (excludedFolders_ == remotePaths) return;
    excludedFolders_ = std::move(remotePaths);
    settingsChanged_ = true;
}

// The baseline goes with the local copy: kept, it would read as a local deletion once
// the folder is synced here again. The copy moves first; should the move fail, the
// baseline still matches what is on disk.
void SyncEngine::moveLocalCopyAside(const std::string& path) {
    std::lock_guard<std::mutex> lock(passMutex_);
    {
        FileDescriptor root = openRootFolder(root_);
        moveToRecovery(root_, root.get(), path, "left-out");
    }
    const std::string folder = pathKey(path);
    SyncManifest manifest = manifestStore_.load();
    const std::size_t before = manifest.entries.size() + manifest.pendingUploads.size();
    std::erase_if(manifest.entries, [&](const auto& entry) { return isAtOrBelow(entry.first, folder); });
    std::erase_if(manifest.pendingUploads, [&](const auto& entry) { return isAtOrBelow(entry.first, folder); });
    if (manifest.entries.size() + manifest.pendingUploads.size() != before) manifestStore_.save(manifest);
}

}  // namespace zelu
