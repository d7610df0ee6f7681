// The inotify watcher on real folders: which changes it reports and under which paths,
// folders followed as they appear, move and vanish, the client's own files left out,
// and the ways watching ends (limits, descriptors, lost queue, lost root).
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "support/ScratchFolder.h"
#include "sync/watch/ChangeWatcher.h"

using namespace zelu;
using namespace zelu::testing;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

namespace fs = std::filesystem;

namespace {

// While it lives, this process cannot open another file descriptor.
class NoFreeDescriptors {
public:
    // Lowers the soft limit to at most 64, so that few opens are needed, then opens /dev/null
    // until the system refuses. Descriptors opened earlier keep working; only new ones fail.
    NoFreeDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit tight = saved_;
        tight.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 64);
        ::setrlimit(RLIMIT_NOFILE, &tight);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
    }
    // Gives back the descriptors and the old limit, so code after the block can open files again.
    ~NoFreeDescriptors() {
        for (int fd : held_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    // A copy would close the same descriptor numbers a second time, by when they may belong to
    // other files.
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

private:
    rlimit saved_{};
    std::vector<int> held_;
};

class ChangeWatcherTest : public ::testing::Test {
protected:
    std::unique_ptr<ChangeWatcher> watcher = makeChangeWatcher();
    ScratchFolder tree;

    // Changed paths of tree "t" queued so far (the kernel queues as the calls return).
    std::set<std::string> changedPaths() {
        // Reading empties the queue, so each call returns only what came since the last one.
        // Repeated reports of a path fold into one, and changes of other kinds are dropped unseen.
        std::set<std::string> paths;
        for (const TreeChange& change : watcher->readChanges()) {
            EXPECT_EQ(change.tree, "t");
            if (change.kind == TreeChange::Kind::path) paths.insert(change.path);
        }
        return paths;
    }
    // Also empties the queue: changes of other kinds read here are lost to later calls.
    std::vector<TreeChange> changesOfKind(TreeChange::Kind kind) {
        std::vector<TreeChange> found;
        for (const TreeChange& change : watcher->readChanges())
            if (change.kind == kind) found.push_back(change);
        return found;
    }
};

TEST_F(ChangeWatcherTest, ReportsUserChangesByPathAndLeavesOutTheClientsOwnFiles) {
    tree.write("docs/old.txt", "x");
    tree.write("docs/keep.txt", "x");
    fs::create_directories(tree / ".zelu-conflicts/docs");
    ASSERT_TRUE(watcher->watchTree("t", tree.path()).ok());
    EXPECT_EQ(watcher->watchedFolders(), 2u);  // the root and docs; not the recovery area

    // A zero timeout only asks whether the handle is readable now. Setting up the watches must not
    // itself count as a change.
    pollfd ready{watcher->pollHandle(), POLLIN, 0};
    EXPECT_EQ(::poll(&ready, 1, 0), 0) << "nothing changed yet";
    // Four of the next writes are the user's: a new file, a removal and both names of a rename.
    // The conflict copy, the partial download and .DS_Store must not be reported.
    tree.write("top.txt", "new");
    fs::remove(tree / "docs/old.txt");
    fs::rename(tree / "docs/keep.txt", tree / "docs/kept.txt");
    tree.write(".zelu-conflicts/docs/keep 2026.txt", "copy");
    tree.write("docs/.zelu-download-3f2504e0-4f89-11d3-9a0c-0305e82c3301.tmp", "partial");
    tree.write("docs/.DS_Store", "");
    EXPECT_EQ(::poll(&ready, 1, 1000), 1);

    EXPECT_EQ(changedPaths(), (std::set<std::string>{"top.txt", "docs/old.txt", "docs/keep.txt", "docs/kept.txt"}));
    EXPECT_THAT(watcher->readChanges(), IsEmpty());
}

TEST_F(ChangeWatcherTest, FollowsFoldersThatAppearMoveAndVanish) {
    ScratchFolder outside;
    fs::create_directories(tree / "gone/below");
    fs::create_directories(tree / "away");
    ASSERT_TRUE(watcher->watchTree("t", tree.path()).ok());
    // The root, gone, gone/below and away.
    EXPECT_EQ(watcher->watchedFolders(), 4u);

    // Created after the watch began, and filled before the watcher looked at it.
    tree.write("new/deeper/first.txt", "1");
    // Contains is used because the filled folder may be reported with or without what lies in it;
    // only "new" is required.
    EXPECT_THAT(changedPaths(), Contains("new"));
    // The four from before plus new and new/deeper. The inner folder existed before any watch on
    // its parent, so the watcher has to find it by listing.
    EXPECT_EQ(watcher->watchedFolders(), 6u);
    tree.write("new/deeper/second.txt", "2");
    EXPECT_EQ(changedPaths(), (std::set<std::string>{"new/deeper/second.txt"}));

    // Renamed inside the tree: reported under the new name from then on.
    fs::rename(tree / "new", tree / "renamed");
    EXPECT_EQ(changedPaths(), (std::set<std::string>{"new", "renamed"}));
    // The folder deeper had no event of its own in the rename, so its path must follow from the
    // new name of its parent.
    tree.write("renamed/deeper/third.txt", "3");
    EXPECT_EQ(changedPaths(), (std::set<std::string>{"renamed/deeper/third.txt"}));

    // Removed, and moved out of the tree: their watches go.
    fs::remove_all(tree / "gone");
    fs::rename(tree / "away", outside / "away");
    EXPECT_EQ(changedPaths(), (std::set<std::string>{"gone", "gone/below", "away"}));
    // Six less gone, gone/below and away leaves the root, renamed and renamed/deeper.
    EXPECT_EQ(watcher->watchedFolders(), 3u);
    // The moved folder still exists, so a watch left on it would report this file under a path no
    // longer in the tree.
    std::ofstream(outside / "away/unseen.txt") << "x";
    EXPECT_THAT(changedPaths(), IsEmpty());

    // Moved in from outside: watched with what it holds.
    fs::create_directories(outside / "incoming/inner");
    fs::rename(outside / "incoming", tree / "incoming");
    // Only the folder that moved is reported. The write below then shows that its inner folder is
    // watched as well.
    EXPECT_EQ(changedPaths(), (std::set<std::string>{"incoming"}));
    tree.write("incoming/inner/seen.txt", "x");
    EXPECT_EQ(changedPaths(), (std::set<std::string>{"incoming/inner/seen.txt"}));
}

TEST_F(ChangeWatcherTest, SymbolicLinksBelowTheRootAreNotFollowed) {
    ScratchFolder elsewhere;
    fs::create_directories(elsewhere / "target");
    fs::create_directory_symlink(elsewhere / "target", tree / "link");
    ASSERT_TRUE(watcher->watchTree("t", tree.path()).ok());
    // Only the root counts: neither the link nor the folder it points to gets a watch.
    EXPECT_EQ(watcher->watchedFolders(), 1u);
    std::ofstream(elsewhere / "target/file.txt") << "x";
    EXPECT_THAT(changedPaths(), IsEmpty());
}

TEST_F(ChangeWatcherTest, TreesAreKeptApartAndUnwatchedOnRequest) {
    ScratchFolder other;
    ASSERT_TRUE(watcher->watchTree("t", tree.path()).ok());
    ASSERT_TRUE(watcher->watchTree("u", other.path()).ok());
    tree.write("mine.txt");
    other.write("theirs.txt");
    const std::vector<TreeChange> changes = watcher->readChanges();
    EXPECT_THAT(changes, Contains(TreeChange{"t", TreeChange::Kind::path, "mine.txt", {}}));
    EXPECT_THAT(changes, Contains(TreeChange{"u", TreeChange::Kind::path, "theirs.txt", {}}));

    watcher->unwatchTree("u");
    other.write("later.txt");
    tree.write("later.txt");
    // Both trees got a file of the same name, but changedPaths also checks that each change
    // belongs to "t", so a report from "u" would fail here.
    EXPECT_EQ(changedPaths(), (std::set<std::string>{"later.txt"}));
    EXPECT_EQ(watcher->watchedFolders(), 1u);
}

TEST_F(ChangeWatcherTest, TheWatchLimitStopsTheWholeTree) {
    watcher = makeChangeWatcher({.maxWatchedFolders = 3});
    // With the root this makes four folders, one over the limit of three.
    fs::create_directories(tree / "a/b/c");
    const WatchOutcome refused = watcher->watchTree("t", tree.path());
    EXPECT_EQ(refused.problem, WatchProblem::watchLimit);
    EXPECT_EQ(watcher->watchedFolders(), 0u) << "a tree is watched whole or not at all";

    fs::remove_all(tree / "a/b");
    ASSERT_TRUE(watcher->watchTree("t", tree.path()).ok());
    // The root and a are watched, and x and x/y would bring the count to four. The limit is met
    // while the tree is already watched, so it arrives as a stopped change and not as a refusal.
    fs::create_directories(tree / "x/y");
    const std::vector<TreeChange> stopped = changesOfKind(TreeChange::Kind::stopped);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].problem, WatchProblem::watchLimit);
    EXPECT_EQ(watcher->watchedFolders(), 0u);
    tree.write("after.txt");
    EXPECT_THAT(watcher->readChanges(), IsEmpty());
}

// Without descriptors a folder cannot be listed, so its subfolders cannot be watched:
// the tree is then reported, never watched with gaps.
TEST_F(ChangeWatcherTest, RunningOutOfDescriptorsStopsTheTreeInsteadOfLeavingGaps) {
    fs::create_directories(tree / "a/b");
    {
        NoFreeDescriptors none;
        // A watcher made with no descriptor free has no handle to poll and refuses each tree with
        // watchLimit. The fixture's watcher was made earlier and has its handle, so there the
        // failure comes later and is told as failed.
        std::unique_ptr<ChangeWatcher> starved = makeChangeWatcher();
        EXPECT_EQ(starved->pollHandle(), -1);
        EXPECT_EQ(starved->watchTree("t", tree.path()).problem, WatchProblem::watchLimit);

        EXPECT_EQ(watcher->watchTree("t", tree.path()).problem, WatchProblem::failed);
        EXPECT_EQ(watcher->watchedFolders(), 0u);
    }
    // The earlier refusal leaves no lasting mark: the same watcher takes the tree once descriptors
    // are free.
    ASSERT_TRUE(watcher->watchTree("t", tree.path()).ok());
    EXPECT_EQ(watcher->watchedFolders(), 3u);
    {
        NoFreeDescriptors none;
        // Making folders needs no descriptor, so the event is queued; only the listing of the new
        // folder fails when the change is read.
        fs::create_directories(tree / "later/inner");
        const std::vector<TreeChange> stopped = changesOfKind(TreeChange::Kind::stopped);
        ASSERT_EQ(stopped.size(), 1u);
        EXPECT_EQ(stopped[0].problem, WatchProblem::failed);
        EXPECT_EQ(watcher->watchedFolders(), 0u);
    }
}

TEST_F(ChangeWatcherTest, ALostQueueIsReportedAndFoldersMadeMeanwhileAreWatched) {
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    int queueLimit = 0;
    limitFile >> queueLimit;
    ASSERT_GT(queueLimit, 0);
    ASSERT_TRUE(watcher->watchTree("t", tree.path()).ok());
    // One file more than the queue can hold, each with at least one event, and nothing reads
    // meanwhile, so the kernel must drop some.
    for (int i = 0; i <= queueLimit; ++i) std::ofstream(tree / ("f" + std::to_string(i)));
    // Made when the queue is already full, so no event tells of them. They can be found only by
    // listing the tree again after the overflow.
    fs::create_directories(tree / "late/inner");

    EXPECT_EQ(changesOfKind(TreeChange::Kind::overflow).size(), 1u);
    tree.write("late/inner/seen.txt");
    EXPECT_EQ(changedPaths(), (std::set<std::string>{"late/inner/seen.txt"}));
}

TEST_F(ChangeWatcherTest, ARemovedRootEndsTheTreesWatch) {
    ScratchFolder parent;
    fs::create_directories(parent / "root/sub");
    ASSERT_TRUE(watcher->watchTree("t", parent / "root").ok());
    fs::remove_all(parent / "root");
    const std::vector<TreeChange> stopped = changesOfKind(TreeChange::Kind::stopped);
    // Two watched folders vanished, but the tree is told as stopped just once.
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].problem, WatchProblem::failed);
    EXPECT_EQ(watcher->watchedFolders(), 0u);

    EXPECT_EQ(watcher->watchTree("t", parent / "missing").problem, WatchProblem::failed);
}

// The watches follow a root folder that moves, so a folder put in its place is unseen
// until the tree is watched anew: rootReplaced says when that is needed.
TEST_F(ChangeWatcherTest, AFolderPutInPlaceOfTheRootIsToldApart) {
    ScratchFolder parent;
    const fs::path root = parent / "root";
    fs::create_directories(root);
    ASSERT_TRUE(watcher->watchTree("t", root).ok());
    EXPECT_FALSE(watcher->rootReplaced("t"));
    EXPECT_FALSE(watcher->rootReplaced("never-watched"));

    fs::rename(root, parent / "away");
    EXPECT_FALSE(watcher->rootReplaced("t")) << "nothing stands at the root yet";
    fs::create_directories(root);
    // The path is the same but the folder is another one, so the comparison cannot rest on the
    // path alone.
    EXPECT_TRUE(watcher->rootReplaced("t"));
    ASSERT_TRUE(watcher->watchTree("t", root).ok());
    EXPECT_FALSE(watcher->rootReplaced("t"));
    // Throws away whatever the move and the new watch left in the queue, so the set below holds
    // only the two writes that follow.
    watcher->readChanges();
    std::ofstream(root / "new.txt") << "x";
    std::ofstream(parent / "away" / "old.txt") << "x";
    // The old root's file is missing from the set: watching the tree again dropped the watches on
    // the folder that moved away.
    EXPECT_EQ(changedPaths(), (std::set<std::string>{"new.txt"}));

    // A root that vanished, and came back (a disk mounted again).
    fs::remove_all(root);
    ASSERT_EQ(changesOfKind(TreeChange::Kind::stopped).size(), 1u);
    EXPECT_FALSE(watcher->rootReplaced("t"));
    fs::create_directories(root);
    // A stopped tree is still remembered, so a root that returns is noticed. Only unwatchTree ends
    // that.
    EXPECT_TRUE(watcher->rootReplaced("t"));
    watcher->unwatchTree("t");
    EXPECT_FALSE(watcher->rootReplaced("t")) << "an unwatched tree is not watched anew";
}

}  // namespace
