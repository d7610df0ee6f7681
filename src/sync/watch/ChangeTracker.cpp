/*
 * Gathers change events per tree and tells when a sync pass is due. note marks the tree and moves
 * a time window shared by all trees; dueAt derives the deadline from that window. passStarting
 * wipes a tree's marks first, so what is noted during the pass stays apart, and passEnded then
 * drops the paths the caller reports as handled. The window closes once no tree has anything
 * pending.
 */
#include "sync/watch/ChangeTracker.h"

#include <algorithm>
#include <string_view>

namespace zelu {

namespace {

// True when `path` or one of its parent folders is in `handled` ("" stands for the root).
bool isCovered(std::string_view path, const std::set<std::string, std::less<>>& handled) {
    // Climbs one folder at a time: a/b/c is looked up as a/b/c, a/b, a and finally "", so a
    // handled root covers every path.
    while (true) {
        if (handled.contains(path)) return true;
        if (path.empty()) return false;
        const auto slash = path.rfind('/');
        path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    }
}

}  // namespace

std::optional<WatchProblem> ChangeTracker::note(const TreeChange& change, Clock::time_point now) {
    Tree& tree = trees_[change.tree];
    tree.touched = true;
    std::optional<WatchProblem> problem;
    switch (change.kind) {
        case TreeChange::Kind::path:
            tree.paths.insert(change.path);
            break;
        case TreeChange::Kind::overflow:
            tree.wholeTree = true;
            // Told once; the queue tends to overflow again under the same load.
            if (tell(change.tree, WatchProblem::overflow)) problem = WatchProblem::overflow;
            break;
        case TreeChange::Kind::stopped:
            // The change that hit the limit is a change too, and nothing after it is seen.
            tree.wholeTree = true;
            tree.watched = false;
            if (tell(change.tree, change.problem)) problem = change.problem;
            break;
    }
    if (!first_) first_ = now;
    // Only moves forward, so an event with an older time cannot bring the deadline closer.
    last_ = std::max(last_.value_or(now), now);
    return problem;
}

bool ChangeTracker::tell(const std::string& tree, WatchProblem problem) {
    // insert reports true only for a problem not yet in the set. passStarting leaves the set
    // alone, so a problem stays told across passes.
    return trees_[tree].reported.insert(problem).second;
}

void ChangeTracker::watching(const std::string& tree) { trees_[tree].watched = true; }

void ChangeTracker::notWatching(const std::string& tree) {
    Tree& t = trees_[tree];
    t.watched = false;
    // Changes may go unseen from here on, so the tree must not count as unchanged even if watching
    // resumes before the next pass.
    t.touched = true;
}

bool ChangeTracker::unchangedSinceLastPass(const std::string& tree) const {
    auto found = trees_.find(tree);
    // The watch must be on now and have been on when the last pass started, with nothing noted
    // since. An unknown tree gives false.
    return found != trees_.end() && found->second.watched && found->second.passWhileWatched && !found->second.touched;
}

void ChangeTracker::passStarting(const std::string& tree) {
    auto found = trees_.find(tree);
    if (found == trees_.end()) return;
    found->second.paths.clear();
    found->second.wholeTree = false;
    // Taken at the start: a watch that begins during the pass may have missed earlier changes, so
    // it does not count for this one.
    found->second.passWhileWatched = found->second.watched;
    found->second.touched = false;
    settle();
}

void ChangeTracker::passEnded(const std::string& tree, const std::vector<std::string>& handled, bool succeeded) {
    auto found = trees_.find(tree);
    if (found == trees_.end()) return;
    Tree& t = found->second;
    // A failed pass drops the pending marks noted while it ran, but touched stays set, so such a
    // tree is not taken for unchanged.
    if (!succeeded) {
        t.paths.clear();
        t.wholeTree = false;
    }
    const std::set<std::string, std::less<>> covered(handled.begin(), handled.end());
    // Only single paths are dropped here; after a successful pass wholeTree survives whatever was
    // handled.
    std::erase_if(t.paths, [&](const std::string& path) { return isCovered(path, covered); });
    settle();
}

bool ChangeTracker::pending() const {
    return std::any_of(trees_.begin(), trees_.end(), [](const auto& entry) { return entry.second.pending(); });
}

std::optional<ChangeTracker::Clock::time_point> ChangeTracker::dueAt() const {
    if (!first_ || !pending()) return std::nullopt;
    // With quiet at 2 s and longest at 30 s, changes every second from 0 to 29 would push the
    // quiet end to 31, so the pass is due at 30.
    return std::min(*last_ + timing_.quiet, *first_ + timing_.longest);
}

bool ChangeTracker::isDue(Clock::time_point now) const {
    const auto at = dueAt();
    return at && *at <= now;
}

// With nothing left pending, the next change opens a new quiet period.
void ChangeTracker::settle() {
    // Another tree's pending changes keep the window open, so their deadline does not start over.
    if (pending()) return;
    first_.reset();
    last_.reset();
}

}  // namespace zelu
