// When the tracker says the next cycle is due: the quiet period and its upper bound,
// what a pass sets aside, and problems told once per tree.
#include <gtest/gtest.h>

#include "sync/watch/ChangeTracker.h"
#include "sync/watch/linux/NoEventFileSystems.h"

using namespace zelu;
using namespace std::chrono_literals;
using Clock = ChangeTracker::Clock;

namespace {

const Clock::time_point t0{};

TreeChange pathChange(const std::string& tree, const std::string& path) {
    return {tree, TreeChange::Kind::path, path, {}};
}

TEST(ChangeTrackerTest, DueAfterTheQuietPeriodButNoLaterThanTheLongestWait) {
    struct Case {
        const char* name;
        std::vector<std::chrono::milliseconds> events;
        std::chrono::milliseconds due;
    };
    const std::vector<Case> cases{
        {"one event", {0ms}, 2000ms},
        {"a second event restarts the quiet period", {0ms, 1500ms}, 3500ms},
        {"a steady stream is cut off", {0ms, 1900ms, 3800ms, 5700ms, 7600ms, 9500ms, 11400ms}, 10000ms},
        {"late in the stream the bound comes first", {0ms, 9000ms}, 10000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChangeTracker tracker;
        for (auto at : c.events) tracker.note(pathChange("b", "f.txt"), t0 + at);
        ASSERT_TRUE(tracker.dueAt());
        EXPECT_EQ(*tracker.dueAt(), t0 + c.due);
        EXPECT_FALSE(tracker.isDue(t0 + c.due - 1ms));
        EXPECT_TRUE(tracker.isDue(t0 + c.due));
    }
}

TEST(ChangeTrackerTest, APassSetsAsideWhatItCovered) {
    ChangeTracker tracker;
    tracker.note(pathChange("b", "seen-by-the-scan.txt"), t0);
    tracker.note(pathChange("other", "waiting.txt"), t0);
    tracker.passStarting("b");
    EXPECT_TRUE(tracker.pending()) << "the other binding's change still waits";
    tracker.passStarting("other");
    EXPECT_FALSE(tracker.pending());
    EXPECT_FALSE(tracker.dueAt());

    // During the pass: its own downloads, a folder it made, and one save of the user's.
    tracker.note(pathChange("b", "docs/report.pdf"), t0 + 5s);
    tracker.note(pathChange("b", "made/inner/file.txt"), t0 + 5s);
    tracker.note(pathChange("b", "docs/mine.txt"), t0 + 6s);
    tracker.note(pathChange("b", "docs2"), t0 + 6s);
    tracker.passEnded("b", {"docs/report.pdf", "made", "doc"}, true);
    ASSERT_TRUE(tracker.pending());
    tracker.passStarting("b");

    // A failed pass sets aside everything: the next cycle is the retry.
    tracker.note(pathChange("b", "docs/mine.txt"), t0 + 20s);
    tracker.passEnded("b", {}, false);
    EXPECT_FALSE(tracker.pending());

    // The next quiet period starts afresh, not from the first change of an earlier one.
    tracker.note(pathChange("b", "x.txt"), t0 + 60s);
    EXPECT_EQ(*tracker.dueAt(), t0 + 62s);
}

TEST(ChangeTrackerTest, WhatTheUserWroteDuringAPassStaysPending) {
    ChangeTracker tracker;
    tracker.passStarting("b");
    tracker.note(pathChange("b", "docs/mine.txt"), t0 + 6s);
    tracker.note(pathChange("b", "docs2/x"), t0 + 6s);
    tracker.passEnded("b", {"docs", "docs2/x/y"}, true);
    ASSERT_TRUE(tracker.pending());
    EXPECT_EQ(*tracker.dueAt(), t0 + 8s);
    tracker.passEnded("b", {"docs2/x"}, true);
    EXPECT_FALSE(tracker.pending());
}

TEST(ChangeTrackerTest, OverflowAndStoppedTreesAreToldOnceAndStartACycle) {
    ChangeTracker tracker;
    const TreeChange overflow{"b", TreeChange::Kind::overflow, "", {}};
    const TreeChange stopped{"b", TreeChange::Kind::stopped, "new", WatchProblem::watchLimit};
    EXPECT_EQ(tracker.note(overflow, t0), WatchProblem::overflow);
    EXPECT_EQ(tracker.note(overflow, t0 + 1s), std::nullopt);
    EXPECT_EQ(tracker.note({"c", TreeChange::Kind::overflow, "", {}}, t0), WatchProblem::overflow);
    EXPECT_EQ(tracker.note(pathChange("b", "f"), t0), std::nullopt);
    EXPECT_TRUE(tracker.pending());
    tracker.passStarting("b");
    tracker.passStarting("c");
    EXPECT_FALSE(tracker.pending());

    EXPECT_EQ(tracker.note(stopped, t0 + 5s), WatchProblem::watchLimit);
    EXPECT_EQ(tracker.note(stopped, t0 + 6s), std::nullopt);
    tracker.passEnded("b", {"new"}, true);
    EXPECT_TRUE(tracker.pending()) << "a lost or stopped tree wants one whole pass";
}

// A tree is known unchanged only while it was watched from before its last pass began and
// no event of any kind came since, the pass's own writes included.
TEST(ChangeTrackerTest, UnchangedSinceTheLastPassOnlyWhenWatchedThroughAndSilent) {
    ChangeTracker tracker;
    EXPECT_FALSE(tracker.unchangedSinceLastPass("b")) << "never watched";
    tracker.watching("b");
    EXPECT_FALSE(tracker.unchangedSinceLastPass("b")) << "what changed before the watch began is unknown";
    tracker.passStarting("b");
    EXPECT_TRUE(tracker.unchangedSinceLastPass("b"));

    tracker.note(pathChange("b", "f.txt"), t0);  // the pass's own write, say
    tracker.passEnded("b", {"f.txt"}, true);
    EXPECT_FALSE(tracker.pending()) << "no cycle is started for it";
    EXPECT_FALSE(tracker.unchangedSinceLastPass("b")) << "but the next pass still looks";
    tracker.passStarting("b");
    EXPECT_TRUE(tracker.unchangedSinceLastPass("b"));
    EXPECT_FALSE(tracker.unchangedSinceLastPass("other"));

    for (TreeChange::Kind kind : {TreeChange::Kind::overflow, TreeChange::Kind::stopped}) {
        tracker.passStarting("b");
        tracker.note({"b", kind, {}, WatchProblem::overflow}, t0);
        tracker.passStarting("b");
        EXPECT_EQ(tracker.unchangedSinceLastPass("b"), kind == TreeChange::Kind::overflow)
            << "a tree no longer watched is never taken as unchanged";
    }
}

TEST(NoEventFileSystemsTest, NetworkFileSystemsAreNamed) {
    struct Case {
        long type;
        std::string name;
    };
    const std::vector<Case> cases{
        {0x6969, "nfs"},
        {static_cast<long>(static_cast<int>(0xFF534D42)), "cifs"},  // f_type as a signed 32-bit word
        {0xFE534D42L, "smb2"},
        {0xEF53, ""},       // ext4
        {0x58465342, ""},   // xfs
        {0x9123683E, ""},   // btrfs
        {0x01021994, ""},   // tmpfs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(noEventFileSystemName(c.type), c.name);
        EXPECT_EQ(reportsNoEvents(c.type), !c.name.empty());
    }
}

}  // namespace
