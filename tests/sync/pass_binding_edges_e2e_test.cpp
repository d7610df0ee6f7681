// A binding's edges in whole passes against the stand-in service: the bound folder
// replaced, emptied or made a link between passes, or swapped for a link while a pass
// runs; two engines of one binding (as two programs would hold) never running their
// passes at once; and a damaged manifest read from the last good one, or told, never
// dropped in silence.
//
// The race of a root swapped for a link runs 12 passes here (some hundreds of swaps); the
// long run (README, "Test") gives it more passes:
//   ZELU_ROOT_RACE_ATTEMPTS=200 build/tests/sync/sync_pass_binding_edges_e2e_test --gtest_filter='*Swapped*'
// and prints its attempts, swaps and outcomes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "service/LogHook.h"
#include "support/HeldRequest.h"
#include "support/PassChecks.h"
#include "support/PassWorld.h"
#include "sync/manifest/BindingState.h"
#include "sync/records/SyncErrors.h"
#include "sync/records/SyncTexts.h"

namespace zelu::testing {
namespace {

namespace fs = std::filesystem;
namespace t = texts;

using PassEdges = PassTest;

// Collects the log's warnings while it lives.
class LogWarnings {
public:
    LogWarnings() {
        setLogHook([this](LogLevel level, const char*, const std::string& line) {
            std::lock_guard lock(mutex_);
            if (level == LogLevel::Warning) lines_.push_back(line);
        });
    }
    ~LogWarnings() { setLogHook({}); }
    bool any(const std::string& part) {
        std::lock_guard lock(mutex_);
        for (const std::string& line : lines_)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

int deletesSent(TestService& svc) {
    int count = 0;
    for (const LoggedRequest& request : svc.requestLog())
        if (request.method == "DELETE" && request.path.find("/files") != std::string::npos) ++count;
    return count;
}

FolderIdentity identityAt(const fs::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) throw std::runtime_error("lstat");
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

// The bound folder is not the one the baseline was made from: the pass changes nothing on
// either side and says what to do; once the user confirms the folder, the next pass
// compares the baseline against it. A link is never taken, confirmed or not.
TEST_F(PassEdges, ABoundFolderReplacedEmptiedOrMadeALinkStopsThePassUntilConfirmed) {
    struct Case {
        const char* name;
        std::function<void(PassWorld&)> change;
        std::string refusal;  // the pass's error text, given the root's path
        bool confirmable;
        Tree afterConfirming;  // both sides after the pass that follows the confirmation
    };
    auto replacedText = [](const fs::path& root) { return t::boundFolderReplaced(root.string()); };
    auto emptyText = [](const fs::path& root) { return t::boundFolderLooksEmpty(root.string()); };
    const Case cases[] = {
        {"an empty folder in its place (a mount point left behind)",
         [](PassWorld& w) {
             fs::rename(w.root(), w.root().string() + ".away");
             fs::create_directory(w.root());
         },
         "replaced", true, Tree{}},
        {"another folder in its place",
         [](PassWorld& w) {
             fs::rename(w.root(), w.root().string() + ".away");
             fs::create_directories(w.root() / "sub");
             std::ofstream(w.root() / "sub" / "mine.txt") << "mine";
             std::ofstream(w.root() / "a.txt") << "one";
         },
         "replaced", true, Tree{{"a.txt", "one"}, {"sub", "/"}, {"sub/mine.txt", "mine"}}},
        {"emptied where it stands",
         [](PassWorld& w) {
             for (const auto& item : fs::directory_iterator(w.root())) fs::remove_all(item.path());
         },
         "empty", true, Tree{}},
        {"a link to a sibling folder",
         [](PassWorld& w) {
             fs::rename(w.root(), w.root().string() + ".away");
             fs::create_symlink(w.outside(), w.root());
         },
         "link", false, Tree{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassWorld w(*service, Binding::Writable);
        fs::create_directories(w.outside());
        std::ofstream(w.outside() / "neighbour.txt") << "not the binding's";
        w.putRemote("a.txt", "one");
        w.putRemote("b.txt", "two");
        w.putRemote("d/c.txt", "three");
        w.pass();
        const BindingStateFile state(stateFileOf(w.engine().manifestURL()));
        ASSERT_EQ(state.load().root, identityAt(w.root())) << "the first pass records the folder";
        const Tree remoteBefore = w.remoteTree();
        const Tree outsideBefore = scanTree(w.outside());
        c.change(w);
        const Tree localBefore = scanTree(w.root());
        service->clearRequestLog();

        for (int attempt = 0; attempt < 2; ++attempt) {  // and again: nothing wears the refusal down
            try {
                w.pass();
                ADD_FAILURE() << "the pass went through";
            } catch (const SyncError& e) {
                const std::string expected = c.refusal == "replaced" ? replacedText(w.root())
                                             : c.refusal == "empty"  ? emptyText(w.root())
                                                                     : std::string();
                if (!expected.empty()) EXPECT_EQ(e.message(), expected);
                else EXPECT_NE(dynamic_cast<const LocalRootError*>(&e), nullptr) << e.message();
            }
        }
        EXPECT_EQ(deletesSent(*service), 0);
        EXPECT_EQ(w.remoteTree(), remoteBefore);
        EXPECT_EQ(scanTree(w.root()), localBefore);
        EXPECT_EQ(scanTree(w.outside()), outsideBefore);

        if (!c.confirmable) {
            EXPECT_THROW(w.engine().confirmRoot(), LocalRootError) << "a link is never taken";
            fs::remove(w.root());
            fs::rename(w.root().string() + ".away", w.root());
            EXPECT_EQ(linesOf(w.pass()), (Lines{{"a.txt", line(t::inSync)}, {"b.txt", line(t::inSync)},
                                                {"d/c.txt", line(t::inSync)}}))
                << "the folder back in place syncs as before";
            continue;
        }
        w.engine().confirmRoot();
        w.pass();
        EXPECT_EQ(w.localTree(), c.afterConfirming);
        EXPECT_EQ(w.remoteTree(), c.afterConfirming);
        EXPECT_EQ(scanTree(w.outside()), outsideBefore);
        EXPECT_EQ(state.load().root, identityAt(w.root())) << "the confirmed folder is the binding's now";
        EXPECT_EQ(state.load().confirmedRoot, std::nullopt);
        EXPECT_EQ(linesOf(w.pass()).size(), c.afterConfirming.size() - (c.afterConfirming.count("sub") ? 1 : 0));
    }
}

// A pass told that nothing changed locally may skip its scan; not on a folder the binding
// has not gone through with yet: what the watcher saw was of the folder that was there.
TEST_F(PassEdges, AConfirmedFolderIsLookedAtInFullThoughTheWatcherSawNothing) {
    PassWorld w(*service, Binding::Writable);
    w.putRemote("a.txt", "one");
    w.pass();
    w.engine().syncOnce(PassHints{.localUnchanged = true});  // settled: the next may stay quiet
    fs::rename(w.root(), w.root().string() + ".away");
    fs::create_directory(w.root());
    std::ofstream(w.root() / "b.txt") << "two";

    EXPECT_THROW(w.engine().syncOnce(PassHints{.localUnchanged = true}), BoundFolderChangedError);
    w.engine().confirmRoot();
    const SyncSummary compared = w.engine().syncOnce(PassHints{.localUnchanged = true});
    EXPECT_EQ(linesOf(compared), (Lines{{"a.txt", line(t::movedToTrash)}, {"b.txt", line(t::uploaded)}}));
    EXPECT_EQ(w.remoteTree(), (Tree{{"b.txt", "two"}}));
}

// Swaps the root for a link to `outside` and back, as fast as it can, until stopped.
class RootSwapper {
public:
    RootSwapper(fs::path root, fs::path outside)
        : root_(std::move(root)), aside_(root_.string() + ".aside"), outside_(std::move(outside)),
          thread_([this] { run(); }) {}
    ~RootSwapper() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        std::error_code ignored;
        if (fs::is_symlink(root_, ignored)) fs::remove(root_, ignored);
        if (fs::exists(aside_, ignored)) fs::rename(aside_, root_, ignored);
    }
    int swaps() const { return swaps_; }

private:
    void run() {
        std::minstd_rand random(std::random_device{}());
        while (!stop_) {
            if (::rename(root_.c_str(), aside_.c_str()) == 0) {
                if (::symlink(outside_.c_str(), root_.c_str()) == 0) {
                    ++swaps_;
                    pause(random);
                    ::unlink(root_.c_str());
                }
                ::rename(aside_.c_str(), root_.c_str());
            }
            pause(random);
        }
    }
    static void pause(std::minstd_rand& random) { std::this_thread::sleep_for(std::chrono::microseconds(random() % 400)); }

    fs::path root_, aside_, outside_;
    std::atomic<bool> stop_{false};
    std::atomic<int> swaps_{0};
    std::thread thread_;
};

// Files in `now` that are not in `before`, or differ from it.
int filesChanged(const Tree& before, const Tree& now) {
    int changed = 0;
    for (const auto& [path, content] : now) {
        const auto was = before.find(path);
        if (was == before.end() || was->second != content) ++changed;
    }
    return changed;
}

std::string outcomeOf(const LocalRootError& e) {
    switch (e.reason()) {
        case LocalRootError::Reason::Link: return "refused: a link at the bound path";
        case LocalRootError::Reason::Missing: return "refused: no folder at the bound path";
        case LocalRootError::Reason::NotFolder: return "refused: not a folder at the bound path";
        default: return std::string("refused: ") + e.what();
    }
}

// The pass works from the descriptor it opened the root with: a root swapped for a link
// while it runs never leads a step outside, and no absence seen through a link becomes
// a deletion. A pass that starts while the link is in place, or while the folder is
// away, is refused before it changes anything. Each pass starts a random moment into
// the swapping, so every state of the swap meets a pass's start.
TEST_F(PassEdges, ARootSwappedForALinkDuringPassesNeverLeadsOutsideOrToADeletion) {
    const char* asked = std::getenv("ZELU_ROOT_RACE_ATTEMPTS");
    const int attempts = asked ? std::max(1, std::atoi(asked)) : 12;
    PassWorld w(*service, Binding::Writable);
    fs::create_directories(w.outside());
    std::ofstream(w.outside() / "neighbour.txt") << "not the binding's";
    const Tree outsideBefore = scanTree(w.outside());
    for (int i = 0; i < 20; ++i) w.putRemote("kept/" + std::to_string(i) + ".txt", "kept");
    w.pass();
    service->clearRequestLog();

    std::map<std::string, int> outcomes;
    std::minstd_rand random(std::random_device{}());
    int swaps = 0, writtenOutside = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 1; i <= attempts; ++i) {
        for (int n = 0; n < 6; ++n) w.putRemote("new/" + std::to_string(i) + "-" + std::to_string(n) + ".txt", "new");
        w.putLocal("up/" + std::to_string(i) + ".txt", "up");
        RootSwapper swapper(w.root(), w.outside());
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        try {
            w.pass();
            ++outcomes["went through"];
        } catch (const LocalRootError& e) {
            ++outcomes[outcomeOf(e)];
        } catch (const std::exception& e) {
            ++outcomes[std::string("other: ") + e.what()];
        }
        swapper.stop();
        swaps += swapper.swaps();
        writtenOutside += filesChanged(outsideBefore, scanTree(w.outside()));
        ASSERT_EQ(scanTree(w.outside()), outsideBefore) << "attempt " << i << " wrote outside the root";
        std::set<std::string> beside;
        for (const auto& item : fs::directory_iterator(w.root().parent_path())) beside.insert(item.path().filename());
        ASSERT_EQ(beside, (std::set<std::string>{"root", "outside"})) << "attempt " << i;
    }
    const int deletes = deletesSent(*service);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("[ root race ] %d attempts, %d swaps, %d files written outside, %d DELETEs sent, %.1f s\n", attempts,
                swaps, writtenOutside, deletes, seconds);
    for (const auto& [outcome, count] : outcomes) std::printf("[ root race ]   %s: %d\n", outcome.c_str(), count);
    EXPECT_EQ(deletes, 0);
    EXPECT_GT(swaps, 0) << "the race was not run";
    for (const auto& [outcome, count] : outcomes) EXPECT_EQ(outcome.rfind("other", 0), std::string::npos) << outcome;

    // Settled: every file of both sides on both sides, and the folder still the binding's.
    w.pass();
    EXPECT_EQ(w.localTree(), w.remoteTree());
    EXPECT_EQ(w.localTree().count("kept/0.txt"), 1u);
    EXPECT_EQ(w.localTree().count("new/" + std::to_string(attempts) + "-5.txt"), 1u);
    EXPECT_EQ(w.remoteTree().count("up/" + std::to_string(attempts) + ".txt"), 1u);
}

// Many deletions at once, on either side, are held: every other change goes through,
// the held files keep their baseline pass after pass, and they go only once let through
// (or stop being many when the files come back).
TEST_F(PassEdges, AMassDeletionIsHeldUntilLetThroughOrTheFilesComeBack) {
    struct Case {
        const char* name;
        int deleted;         // of 60 files
        bool remotely;       // deleted on the other computer, not here
        bool letThrough;     // else the files come back
        bool held;
    };
    const Case cases[] = {
        {"55 deleted here, let through", 55, false, true, true},
        {"55 deleted remotely, let through", 55, true, true, true},
        {"55 deleted here, then put back", 55, false, false, true},
        {"49 deleted here: below the minimum, carried", 49, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassWorld w(*service, Binding::Writable);
        for (int i = 0; i < 60; ++i) w.putRemote("f/" + std::to_string(100 + i) + ".txt", "x");
        w.pass();
        for (int i = 0; i < c.deleted; ++i) {
            const std::string path = "f/" + std::to_string(100 + i) + ".txt";
            if (c.remotely) w.removeRemote(path);
            else w.removeLocal(path);
        }
        w.putLocal("new-here.txt", "up");
        service->clearRequestLog();
        const SyncSummary first = w.pass();
        if (!c.held) {
            EXPECT_EQ(first.heldDeletions, 0);
            EXPECT_EQ(first.deleted, c.deleted);
            continue;
        }
        EXPECT_EQ(first.heldDeletions, c.deleted);
        EXPECT_EQ(first.deleted, 0);
        EXPECT_EQ(deletesSent(*service), 0);
        const Lines lines = linesOf(first);
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             std::pair<std::string, std::string>{"", line(t::deletionsHeld, t::deletionsHeldDetail(55, 60))}),
                  1);
        EXPECT_EQ(w.remoteTree().count("new-here.txt"), 1u) << "every other change goes through";
        EXPECT_EQ(w.recoveryTree(), Tree{});
        EXPECT_EQ(w.pass().heldDeletions, c.deleted) << "still held in the next pass";

        if (c.letThrough) {
            EXPECT_TRUE(w.engine().allowHeldDeletions());
            const SyncSummary carried = w.pass();
            EXPECT_EQ(carried.heldDeletions, 0);
            EXPECT_EQ(carried.deleted, c.deleted);
            EXPECT_EQ(w.localTree(), w.remoteTree());
            EXPECT_EQ(kindsOf(w.localTree()).size(), std::size_t(60 - c.deleted + 2));  // f/ and new-here.txt
        } else {
            for (int i = 0; i < c.deleted; ++i) w.putLocal("f/" + std::to_string(100 + i) + ".txt", "x");
            const SyncSummary back = w.pass();
            EXPECT_EQ(back.heldDeletions, 0);
            EXPECT_EQ(back.deleted, 0);
            EXPECT_EQ(w.remoteTree().size(), 62u);
            EXPECT_FALSE(w.engine().allowHeldDeletions()) << "nothing held any more";
        }
        EXPECT_EQ(BindingStateFile(stateFileOf(w.engine().manifestURL())).load().heldDeletions, HeldDeletions{});
    }
}

TEST_F(PassEdges, ASecondEngineOfTheBindingSkipsAtOnceWhileTheFirstPassesAndOthersGoOn) {
    PassWorld w(*service, Binding::Writable);
    PassWorld other(*service, Binding::Writable);
    w.putRemote("a.txt", "one");
    other.putRemote("b.txt", "two");
    // The same binding as another program would hold it: its own engine, the same files.
    SyncEngine second(w.api(), w.root(), false, "Label");
    ASSERT_EQ(second.manifestURL(), w.engine().manifestURL());

    std::atomic<bool> firstDone{false};
    bool secondSkipped = false, secondBeforeFirst = false;
    SyncSummary otherSummary;
    whileHeld(
        *service, {.method = "GET", .pathRegex = "/tree"},
        [&] {
            w.pass();
            firstDone = true;
        },
        [&] {
            try {
                second.syncOnce();
            } catch (const BindingBusyError& e) {
                secondSkipped = e.message() == t::bindingBusy;
            }
            secondBeforeFirst = !firstDone;
            otherSummary = other.pass();
        });
    EXPECT_TRUE(secondSkipped);
    EXPECT_TRUE(secondBeforeFirst) << "the second engine waited for the first pass";
    EXPECT_EQ(linesOf(otherSummary), (Lines{{"b.txt", line(t::downloaded)}})) << "another binding is not held up";
    EXPECT_EQ(w.localTree(), (Tree{{"a.txt", "one"}}));
    EXPECT_EQ(linesOf(second.syncOnce()), (Lines{{"a.txt", line(t::inSync)}})) << "free again once the pass ended";
}

// The user deleted a.txt, then the manifest was damaged. With the last good manifest the
// deletion is carried; with none, the pass says so, deletes nothing and a.txt comes back.
TEST_F(PassEdges, ADamagedManifestFallsBackToTheLastGoodOneOrSaysTheBaselineIsLost) {
    struct Case {
        const char* name;
        bool previousDamagedToo;
        Lines lines;
        Tree remote;
        const char* logged;
    };
    const Case cases[] = {
        {"the last good one is read",
         false,
         {{"", line(t::syncRecord, t::syncRecordFellBackDetail)}, {"a.txt", line(t::movedToTrash)},
          {"b.txt", line(t::inSync)}},
         {{"b.txt", "two"}},
         "the last good one was read instead"},
        {"none can be read",
         true,
         {{"", line(t::syncRecord, t::syncRecordLostDetail)}, {"a.txt", line(t::downloaded)}, {"b.txt", line(t::inSync)}},
         {{"a.txt", "one"}, {"b.txt", "two"}},
         "the pass starts without a baseline"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassWorld w(*service, Binding::Writable);
        w.putRemote("a.txt", "one");
        w.putRemote("b.txt", "two");
        w.pass();
        w.removeLocal("a.txt");
        const fs::path manifest = w.engine().manifestURL();
        std::ofstream(manifest, std::ios::trunc) << "{\"entries\":";
        if (c.previousDamagedToo) std::ofstream(manifest.string() + ".prev", std::ios::trunc) << "[";

        LogWarnings log;
        const SyncSummary summary = w.pass();
        EXPECT_EQ(linesOf(summary), c.lines);
        EXPECT_EQ(w.remoteTree(), c.remote);
        EXPECT_EQ(w.localTree(), w.remoteTree());
        EXPECT_TRUE(log.any(c.logged));
        EXPECT_EQ(w.manifestKeys(), kindsOf(w.remoteTree())) << "the next pass starts whole again";
    }
}

}  // namespace
}  // namespace zelu::testing
