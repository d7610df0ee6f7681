// ChangeTracker: decides, from the watcher's changes, when the next cycle should start.
//
// A change opens a quiet period: the cycle is due `quiet` after the last change, but
// no later than `longest` after the first one, so a steady stream of events still gets
// a cycle. A pass sets aside what it has covered: changes noted before it began (its
// scan sees them) and changes on the paths its summary names (what it wrote itself).
// A failed pass sets aside all its binding's changes: the next cycle retries anyway,
// and a pass that fails after writing must not start cycle after cycle.
// It also tells whether a tree is known unchanged since its last pass began: it was
// watched whole then, and no event of any kind has come since (the pass's own writes
// included, so a pass that wrote something is followed by one that looks).
// Everything here is plain logic on given times; the caller owns the clock and timer.
//
//   ChangeTracker tracker;
//   tracker.note(change, Clock::now());
//   if (auto at = tracker.dueAt()) timer.start(*at - Clock::now());
//   tracker.passStarting("b1");  ...  tracker.passEnded("b1", summaryPaths, true);
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sync/watch/ChangeWatcher.h"

namespace zelu {

class ChangeTracker {
public:
    using Clock = std::chrono::steady_clock;
    struct Timing {
        std::chrono::milliseconds quiet{2000};
        std::chrono::milliseconds longest{10000};
    };

    ChangeTracker() : ChangeTracker(Timing{}) {}
    explicit ChangeTracker(Timing timing) : timing_(timing) {}

    // Notes one change. Returns the problem to tell the user about when this is the first
    // time the tree reports it (an overflow, a tree that stopped being watched).
    std::optional<WatchProblem> note(const TreeChange& change, Clock::time_point now);

    // True the first time a tree reports `problem`: what the user is told about once.
    bool tell(const std::string& tree, WatchProblem problem);

    // The tree's watch is set up whole; a "stopped" change ends it, and so does
    // notWatching (the tree is being watched anew, with nothing to tell the user).
    void watching(const std::string& tree);
    void notWatching(const std::string& tree);
    bool unchangedSinceLastPass(const std::string& tree) const;

    void passStarting(const std::string& tree);
    // `handled`: the relative paths the pass's status lines name.
    void passEnded(const std::string& tree, const std::vector<std::string>& handled, bool succeeded);

    bool pending() const;
    // When the next cycle should start; none while nothing is pending.
    std::optional<Clock::time_point> dueAt() const;
    bool isDue(Clock::time_point now) const;

private:
    struct Tree {
        std::set<std::string> paths;
        bool wholeTree = false;  // events were lost
        std::set<WatchProblem> reported;
        bool watched = false;
        bool passWhileWatched = false;  // the last pass began while the tree was watched
        bool touched = false;           // an event since the last pass began
        bool pending() const { return wholeTree || !paths.empty(); }
    };
    void settle();

    Timing timing_;
    std::map<std::string, Tree> trees_;
    std::optional<Clock::time_point> first_, last_;
};

}  // namespace zelu
