/*
 * Decides whether an open folder may be taken as the bound one, first by device and inode, then by
 * what it holds. checkRoot asks identityOf for the identity, and turns to holdsNothingToSync and
 * the caller's callback only when that identity is not already confirmed or refused. Everything is
 * read through the open descriptor, so a path that changes meanwhile cannot mix two folders in one
 * answer. Nothing is written here; the identity goes back to the caller.
 */
#include "sync/RootCheck.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>

#include "sync/local/Exclusions.h"
#include "sync/local/LocalPaths.h"
#include "sync/records/PathKeys.h"
#include "sync/records/SyncErrors.h"

namespace zelu {

FolderIdentity identityOf(int folder, const std::filesystem::path& shown) {
    struct stat st {};
    if (::fstat(folder, &st) != 0) throwFileError("cannot read folder", shown, errno);
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

bool holdsNothingToSync(int folder) {
    // Opening "." gives a separate read position, so listing does not move that of the caller's
    // descriptor, and closedir closes only this one.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;  // unreadable: the scan says so itself
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string_view name = item->d_name;
        if (name == "." || name == ".." || isExcludedName(name)) continue;
        struct stat st {};
        // An item gone since readdir returned it counts as nothing to sync.
        if (::fstatat(fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) return false;
    }
    return true;
}

bool baselineHoldsFiles(const ManifestStore& store, const std::vector<std::string>& excludedFolders) {
    std::set<std::string, std::less<>> excluded;
    for (const std::string& folder : excludedFolders) excluded.insert(pathKey(folder));
    const LoadedManifest loaded = store.loadWithState();
    const BaselineView& entries = loaded.manifest.entries;
    return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
        return !entry.second.isDirectory && !isAtOrBelowAny(pathKey(entry.first), excluded);
    });
}

RootCheck checkRoot(int root, const std::filesystem::path& shown, const BindingSyncState& state,
                    const std::function<bool()>& holdsFiles) {
    const FolderIdentity now = identityOf(root, shown);
    // Comes before both refusals, so a confirmed folder passes even when it is empty or differs
    // from the recorded root.
    if (state.confirmedRoot == now) return {now};
    if (state.root && *state.root != now)
        throw BoundFolderChangedError(BoundFolderChangedError::Reason::Replaced, shown);
    if (holdsNothingToSync(root) && holdsFiles())
        throw BoundFolderChangedError(BoundFolderChangedError::Reason::LooksEmpty, shown);
    return {now};
}

}  // namespace zelu
