// A binding's edges in whole passes against the stand-in service: two engines of one
// binding (as two programs would hold) never run their passes at once, and a damaged
// manifest is read from the last good one, or told, never dropped in silence.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "service/LogHook.h"
#include "support/HeldRequest.h"
#include "support/PassChecks.h"
#include "support/PassWorld.h"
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
