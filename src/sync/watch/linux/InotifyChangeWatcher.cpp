// ChangeWatcher on Linux: one inotify watch per folder of each tree.
//
// A folder that appears (created, or moved in) is walked and its folders watched; one
// that is removed loses its watch through the kernel (IN_IGNORED), one that is moved
// away is unwatched with everything below it and, when it lands inside a tree again,
// walked afresh there. Walking adds the watch before listing, so nothing created in
// between goes unseen. A lost queue (IN_Q_OVERFLOW) reports an overflow for every tree
// and walks them again for folders that appeared meanwhile. The root's own folder is
// remembered by device and inode, so a folder put in its place can be told apart.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>

#include "sync/local/Exclusions.h"
#include "sync/watch/ChangeWatcher.h"
#include "sync/watch/linux/NoEventFileSystems.h"

namespace zelu {

namespace {

constexpr std::uint32_t folderEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                       IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                       IN_EXCL_UNLINK;

std::string joined(const std::string& folder, std::string_view name) {
    return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
}

WatchOutcome systemProblem(WatchProblem problem, int error) { return {problem, std::strerror(error)}; }

struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

// The folder at `path` now (following a link the user chose as root); none when there is
// no folder there.
std::optional<FolderIdentity> folderAt(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return FolderIdentity{st.st_dev, st.st_ino};
}

// A folder that vanished, turned into a link or a file, or may not be read is left
// unwatched: the scan cannot see into it either. Any other failure (no descriptor or
// memory left) would leave folders unwatched without anyone knowing.
bool isOutOfReach(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EACCES || error == EPERM;
}

// Names of the subfolders of an open folder, own artifacts left out. Symbolic links are
// not folders here.
std::vector<std::string> subfolders(int dirFd, const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            isFolder = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (isFolder && !isExcludedFromSync(joined(folder, name))) names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

class InotifyChangeWatcher final : public ChangeWatcher {
public:
    explicit InotifyChangeWatcher(ChangeWatcherOptions options)
        : options_(options), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), initError_(fd_ < 0 ? errno : 0) {}
    ~InotifyChangeWatcher() override {
        if (fd_ >= 0) ::close(fd_);
    }

    WatchOutcome watchTree(const std::string& tree, const std::filesystem::path& root) override {
        unwatchTree(tree);
        if (fd_ < 0) return systemProblem(initError_ == EMFILE ? WatchProblem::watchLimit : WatchProblem::failed,
                                          initError_);
        struct statfs fs {};
        if (::statfs(root.c_str(), &fs) != 0) return systemProblem(WatchProblem::failed, errno);
        if (reportsNoEvents(fs.f_type)) return {WatchProblem::noEvents, noEventFileSystemName(fs.f_type)};
        const auto entry = trees_.emplace(tree, Tree{root, {}, {}}).first;
        const WatchOutcome outcome = walk(entry->first, "");
        if (!outcome.ok()) unwatchTree(tree);
        return outcome;
    }

    bool rootReplaced(const std::string& tree) const override {
        if (auto lost = lostRoots_.find(tree); lost != lostRoots_.end()) return folderAt(lost->second).has_value();
        auto found = trees_.find(tree);
        if (found == trees_.end()) return false;
        const std::optional<FolderIdentity> now = folderAt(found->second.root);
        return now && *now != found->second.rootFolder;
    }

    void unwatchTree(const std::string& tree) override {
        lostRoots_.erase(tree);
        auto found = trees_.find(tree);
        if (found == trees_.end()) return;
        for (const auto& [path, wd] : found->second.folders) {
            ::inotify_rm_watch(fd_, wd);
            byWatch_.erase(wd);
        }
        trees_.erase(found);
    }

    int pollHandle() const override { return fd_; }
    std::size_t watchedFolders() const override { return byWatch_.size(); }

    std::vector<TreeChange> readChanges() override {
        std::vector<TreeChange> changes;
        if (fd_ < 0) return changes;
        alignas(inotify_event) std::array<char, 64 * 1024> buffer;
        while (true) {
            const ssize_t length = ::read(fd_, buffer.data(), buffer.size());
            if (length <= 0) break;  // EAGAIN: the queue is empty
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                handle(*event, changes);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return changes;
    }

private:
    struct Tree {
        std::filesystem::path root;
        std::map<std::string, int> folders;  // relative folder path -> watch
        FolderIdentity rootFolder;           // the folder the root's watch is on
    };
    struct Folder {
        const std::string* tree;  // key in trees_
        std::string path;
    };

    // Watches `start` and every folder below it; stops at the first limit it meets.
    WatchOutcome walk(const std::string& tree, const std::string& start) {
        std::vector<std::string> todo{start};
        while (!todo.empty()) {
            const std::string folder = std::move(todo.back());
            todo.pop_back();
            if (byWatch_.size() >= options_.maxWatchedFolders) return {WatchProblem::watchLimit, {}};
            const std::filesystem::path full = trees_.at(tree).root / folder;
            // The root may be a link the user chose; below it, links are never followed.
            const int wd = ::inotify_add_watch(fd_, full.c_str(), folderEvents | (folder.empty() ? 0 : IN_DONT_FOLLOW));
            if (wd < 0) {
                const int error = errno;
                if (error == ENOSPC) return systemProblem(WatchProblem::watchLimit, error);
                if (folder.empty() || !isOutOfReach(error)) return systemProblem(WatchProblem::failed, error);
                continue;
            }
            remember(tree, folder, wd);
            const int dirFd = ::open(full.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folder.empty() ? 0 : O_NOFOLLOW));
            if (dirFd < 0) {
                const int error = errno;
                if (isOutOfReach(error)) continue;
                return systemProblem(WatchProblem::failed, error);
            }
            if (folder.empty()) trees_.at(tree).rootFolder = openedFolder(dirFd);
            for (std::string& name : subfolders(dirFd, folder)) todo.push_back(joined(folder, name));
        }
        return {};
    }

    // The opened folder's identity. Should the root have been swapped between the watch
    // and the open, the watch is on the other folder; rootReplaced() then says so.
    static FolderIdentity openedFolder(int dirFd) {
        struct stat st {};
        ::fstat(dirFd, &st);
        return {st.st_dev, st.st_ino};
    }

    void remember(const std::string& tree, const std::string& folder, int wd) {
        Tree& t = trees_.at(tree);
        auto [existing, added] = byWatch_.try_emplace(wd, Folder{&trees_.find(tree)->first, folder});
        if (!added && existing->second.path != folder) {
            // The same folder under another name (a walk after an overflow): keep the new one.
            trees_.at(*existing->second.tree).folders.erase(existing->second.path);
            existing->second = Folder{&trees_.find(tree)->first, folder};
        }
        t.folders[folder] = wd;
    }

    // Unwatches `folder` and everything below it.
    void drop(const std::string& tree, const std::string& folder) {
        auto& folders = trees_.at(tree).folders;
        auto forget = [&](std::map<std::string, int>::iterator at) {
            ::inotify_rm_watch(fd_, at->second);
            byWatch_.erase(at->second);
            return folders.erase(at);
        };
        if (auto self = folders.find(folder); self != folders.end()) forget(self);
        const std::string below = folder + "/";
        for (auto at = folders.lower_bound(below); at != folders.end() && at->first.starts_with(below);) at = forget(at);
    }

    void handle(const inotify_event& event, std::vector<TreeChange>& changes) {
        if (event.mask & IN_Q_OVERFLOW) return overflowed(changes);
        auto found = byWatch_.find(event.wd);
        if (found == byWatch_.end()) return;  // a watch dropped a moment ago
        const std::string& tree = *found->second.tree;
        const std::string folder = found->second.path;
        if (event.mask & IN_IGNORED) return forgotten(event.wd, tree, folder, changes);
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            // Below the root the parent reports it by name; the root has no parent here.
            if (folder.empty()) changes.push_back({tree, TreeChange::Kind::path, "", {}});
            return;
        }
        const std::string path = event.len > 0 ? joined(folder, event.name) : folder;
        if (isExcludedFromSync(path)) return;
        if (event.mask & IN_ISDIR) {
            if (event.mask & IN_MOVED_FROM) drop(tree, path);
            if (event.mask & (IN_CREATE | IN_MOVED_TO))
                if (const WatchOutcome walked = walk(tree, path); !walked.ok()) return stop(tree, path, walked, changes);
        }
        changes.push_back({tree, TreeChange::Kind::path, path, {}, (event.mask & IN_ISDIR) != 0});
    }

    void forgotten(int wd, const std::string& tree, const std::string& folder, std::vector<TreeChange>& changes) {
        byWatch_.erase(wd);
        auto& folders = trees_.at(tree).folders;
        if (auto at = folders.find(folder); at != folders.end() && at->second == wd) folders.erase(at);
        if (folder.empty()) {
            // The root itself is gone or unmounted: nothing of the tree can be seen any more.
            const std::string name = tree;
            const std::filesystem::path root = trees_.at(name).root;
            unwatchTree(name);
            lostRoots_[name] = root;
            changes.push_back({name, TreeChange::Kind::stopped, "", WatchProblem::failed});
        }
    }

    // A new folder could not be watched: the tree as a whole falls back to the pause.
    void stop(const std::string& tree, const std::string& path, const WatchOutcome& why,
              std::vector<TreeChange>& changes) {
        const std::string name = tree;
        unwatchTree(name);
        changes.push_back({name, TreeChange::Kind::stopped, path, why.problem});
    }

    void overflowed(std::vector<TreeChange>& changes) {
        std::vector<std::string> names;
        for (const auto& [name, tree] : trees_) names.push_back(name);
        for (const std::string& name : names) {
            changes.push_back({name, TreeChange::Kind::overflow, "", {}});
            if (const WatchOutcome walked = walk(name, ""); !walked.ok()) stop(name, "", walked, changes);
        }
    }

    ChangeWatcherOptions options_;
    int fd_;
    int initError_;
    std::map<std::string, Tree> trees_;
    std::unordered_map<int, Folder> byWatch_;
    std::map<std::string, std::filesystem::path> lostRoots_;  // trees whose root vanished
};

}  // namespace

std::unique_ptr<ChangeWatcher> makeChangeWatcher(ChangeWatcherOptions options) {
    return std::make_unique<InotifyChangeWatcher>(options);
}

}  // namespace zelu
