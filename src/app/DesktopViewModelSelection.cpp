// Remote folders left out of one computer (selective sync): the binding's list, and the
// local copy of a folder left out after it was synced here, moved aside only when asked.
#include <algorithm>
#include <exception>
#include <mutex>

#include <QDir>
#include <QFileInfo>

#include "app/AppTexts.h"
#include "app/DesktopViewModel.h"
#include "app/FolderRules.h"
#include "app/BackgroundTask.h"
#include "service/DesktopAPI.h"
#include "sync/records/NameRule.h"

namespace zelu {

namespace {

// The relative remote path typed or picked, or nothing when it could name anything but
// a folder inside the binding.
std::optional<std::string> excludedPathOf(const QString& input) {
    const std::string path = normalizedRemoteInput(input).toStdString();
    // Blank input is tested separately, so it is refused whatever isSafeRemotePath() says of an
    // empty path.
    if (path.empty() || !isSafeRemotePath(path)) return std::nullopt;
    return path;
}

// The slash test keeps siblings apart: "a/b" is below "a", but "ab" is not, although it starts
// with "a". Equality is settled first, so when the index is read the path is longer than the
// folder.
bool isAtOrBelow(const std::string& path, const std::string& folder) {
    return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

// Serves const and mutable lists alike: the return type follows the list's constness, and front()
// is never evaluated, so an empty list is fine. The pointer leads into the list and must not be
// used after the list changes.
template <class List>
auto findBinding(List& folders, const QString& id) -> decltype(&folders.front()) {
    auto binding = std::find_if(folders.begin(), folders.end(), [key = id.toStdString()](const SyncFolderConfig& b) {
        return b.id == key;
    });
    return binding == folders.end() ? nullptr : &*binding;
}

}  // namespace

bool DesktopViewModel::hasLocalCopy(const QString& id, const QString& remotePath) const {
    const SyncFolderConfig* binding = findBinding(syncFolders_, id);
    const std::optional<std::string> path = excludedPathOf(remotePath);
    if (!binding || !path) return false;
    const QFileInfo local(QDir(QString::fromStdString(binding->localPath)).filePath(QString::fromStdString(*path)));
    // exists() follows links and is false for one whose target is gone; isSymLink() still counts
    // that as a local copy.
    return local.exists() || local.isSymLink();
}

// With a local copy present and moveLocalCopy false, nothing changes and false is returned, so the
// caller can ask the user and call again with true. False may also mean that only the move failed:
// the exclusion is saved by then and stays.
bool DesktopViewModel::excludeRemoteFolder(const QString& id, const QString& remotePath, bool moveLocalCopy) {
    SyncFolderList folders = syncFolders_;
    SyncFolderConfig* binding = findBinding(folders, id);
    if (!binding) return false;
    const std::optional<std::string> path = excludedPathOf(remotePath);
    if (!path) {
        setErrorMessage(texts::invalidExcludedFolder);
        return false;
    }
    const bool localCopy = hasLocalCopy(id, remotePath);
    if (localCopy && !moveLocalCopy) {
        setErrorMessage(texts::localCopyNeedsConfirmation(QString::fromStdString(*path)));
        return false;
    }
    std::vector<std::string>& excluded = binding->excludedFolders;
    // A path already covered adds no entry: with "a" excluded, "a/b" leaves the list alone, though
    // the steps after it still run.
    const bool known = std::any_of(excluded.begin(), excluded.end(), [&](const std::string& f) { return isAtOrBelow(*path, f); });
    if (!known) {
        // Entries the new folder covers are dropped: adding "a" to "a/b" and "ab" leaves "a" and
        // "ab".
        std::erase_if(excluded, [&](const std::string& folder) { return isAtOrBelow(folder, *path); });
        excluded.push_back(*path);
        std::sort(excluded.begin(), excluded.end());
    }
    // Copied because the next line moves the list away, and `binding` and `excluded` point into
    // it.
    const SyncFolderConfig changed = *binding;
    setSyncFolders(std::move(folders));
    saveSyncFolders();
    setErrorMessage(QString());
    // The setting comes first: a pass that runs before the copy moves leaves it alone.
    if (localCopy && !moveLocalCopyAside(changed, *path)) return false;
    setStatus(texts::folderExcluded);
    restartIfSyncing();
    return true;
}

bool DesktopViewModel::moveLocalCopyAside(const SyncFolderConfig& binding, const std::string& path) {
    // Asking with the changed binding also hands the new exclusions to an engine that was already
    // cached.
    const std::shared_ptr<SyncEngine> engine = engines_.engine(binding, serverURL_, *platform_.secrets);
    if (!engine) {
        setErrorMessage(texts::connectDeviceFirst);
        return false;
    }
    try {
        const std::shared_ptr<std::mutex> passLock = engines_.passLock(*engine);
        // Waits until a pass on the same manifest has ended, so files are not moved under it. The
        // shared pointer is declared before the guard, so the mutex outlives its unlocking.
        std::lock_guard<std::mutex> held(*passLock);
        engine->moveLocalCopyAside(path);
        return true;
    } catch (const std::exception& error) {
        setErrorMessage(texts::localCopyNotMoved(QString::fromUtf8(error.what())));
        return false;
    }
}

// Takes back an exact entry only: with "a" excluded, including "a/b" matches nothing and is
// refused as not excluded. A copy moved aside earlier is not brought back here.
bool DesktopViewModel::includeRemoteFolder(const QString& id, const QString& remotePath) {
    SyncFolderList folders = syncFolders_;
    SyncFolderConfig* binding = findBinding(folders, id);
    if (!binding) return false;
    const std::optional<std::string> path = excludedPathOf(remotePath);
    if (!path) {
        setErrorMessage(texts::invalidExcludedFolder);
        return false;
    }
    if (std::erase(binding->excludedFolders, *path) == 0) {
        setErrorMessage(texts::notExcluded(QString::fromStdString(*path)));
        return false;
    }
    setSyncFolders(std::move(folders));
    saveSyncFolders();
    setErrorMessage(QString());
    setStatus(texts::folderIncluded);
    restartIfSyncing();
    return true;
}

// Only folders whose path could be a local one are offered: the pass leaves out the rest.
void DesktopViewModel::loadRemoteFolders(const QString& id) {
    const SyncFolderConfig* binding = findBinding(syncFolders_, id);
    if (!binding) return;
    const std::string server = serverURL_.toStdString();
    const std::optional<std::string> token = platform_.secrets->load();
    // The worker gets its own copies, since `binding` points into a list that may change while the
    // listing runs.
    const std::optional<std::string> shareID = binding->shareID, remotePath = binding->remotePath;
    auto list = [server, token, shareID, remotePath] {
        std::vector<std::string> folders;
        for (const RemoteEntry& entry : DesktopAPI(server, token, shareID, remotePath).tree())
            if (entry.isDirectory() && isSafeRemotePath(entry.path)) folders.push_back(entry.path);
        std::sort(folders.begin(), folders.end());
        return folders;
    };
    // The signal is emitted on failure too, so a waiting view is released; the list from an
    // earlier load then stays as it was.
    runInBackground(this, &workers_, lifetimeToken_, list, [this, id](Outcome<std::vector<std::string>> outcome) {
        if (outcome.error) setErrorMessage(describeWithLeadIn(outcome.error));
        else remoteFolders_[id.toStdString()] = std::move(*outcome.value);
        emit remoteFoldersLoaded(id);
    });
}

// An empty result can mean not loaded yet as well as no folders. Using find() keeps a lookup from
// adding an entry.
std::vector<std::string> DesktopViewModel::remoteFolders(const QString& id) const {
    const auto known = remoteFolders_.find(id.toStdString());
    return known == remoteFolders_.end() ? std::vector<std::string>{} : known->second;
}

}  // namespace zelu
