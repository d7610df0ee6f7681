// ChangeWatcher: reports which bound folder trees changed on disk, so that a cycle can
// start before its pause ends. One watcher serves every binding; the caller names each
// tree with its own id. Folders that appear below a watched root are watched as they
// appear, removed ones are dropped. Nothing blocks: wait until pollHandle() is readable
// (poll(2), an event-loop notifier), then take the changes with readChanges().
//
// Changes the client makes itself are left out where the name tells (the recovery area
// and the other names the sync never carries, download staging files); paths a pass
// has just written are the caller's to set aside (see ChangeTracker).
//
//   std::unique_ptr<ChangeWatcher> watcher = makeChangeWatcher();
//   if (WatchOutcome o = watcher->watchTree("b1", "/home/u/Cloud"); !o.ok()) report(o);
//   ...pollHandle() is readable...
//   for (const TreeChange& change : watcher->readChanges()) tracker.note(change, now);
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace zelu {

// Why a tree is not (or no longer) watched, its binding then waiting for the pause;
// or, for overflow, why changes went unseen for a while.
enum class WatchProblem {
    none,
    watchLimit,  // the system's (or the watcher's own) limit of watched folders is reached
    noEvents,    // the folder is on a file system that does not report changes
    failed,      // the watcher itself could not be set up or read
    overflow,    // the system dropped events; the tree stays watched
};

struct WatchOutcome {
    WatchProblem problem = WatchProblem::none;
    std::string detail;  // the system's own words, for the log
    bool ok() const { return problem == WatchProblem::none; }
};

struct TreeChange {
    enum class Kind {
        path,      // something at `path` changed (created, written, removed, moved)
        overflow,  // events were lost: anything in the tree may have changed
        stopped,   // the tree is no longer watched, for `problem`
    };
    std::string tree;
    Kind kind = Kind::path;
    std::string path;  // relative to the root, "/"-separated; empty: the root itself
    WatchProblem problem = WatchProblem::none;
    bool isFolder = false;  // what changed at `path` is (or was) a folder
    bool operator==(const TreeChange&) const = default;
};

class ChangeWatcher {
public:
    virtual ~ChangeWatcher() = default;

    // Watches every folder of the tree at `root`, replacing an earlier tree of that id.
    // On a problem nothing of the tree stays watched.
    virtual WatchOutcome watchTree(const std::string& tree, const std::filesystem::path& root) = 0;
    virtual void unwatchTree(const std::string& tree) = 0;
    // True when the tree was watched and another folder now stands at its root: the
    // folder was moved away, replaced, or vanished and came back (a disk mounted again).
    // The watches follow the old folder, so the tree must be watched anew to see
    // anything; one stat of the root path, cheap enough to ask before every pass.
    virtual bool rootReplaced(const std::string& tree) const = 0;

    // Readable when changes wait; -1 when the watcher could not be set up.
    virtual int pollHandle() const = 0;
    // Every change queued so far, in order; never blocks.
    virtual std::vector<TreeChange> readChanges() = 0;
    // Folders watched now, over all trees.
    virtual std::size_t watchedFolders() const = 0;
};

struct ChangeWatcherOptions {
    // Most folders this watcher may watch, below the system's own limit, so that the
    // client leaves room for other programs; beyond it a tree reports watchLimit.
    std::size_t maxWatchedFolders = std::numeric_limits<std::size_t>::max();
};

// The platform's watcher (inotify on Linux).
std::unique_ptr<ChangeWatcher> makeChangeWatcher(ChangeWatcherOptions options = {});

}  // namespace zelu
