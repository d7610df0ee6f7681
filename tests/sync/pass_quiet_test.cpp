// A quiet pass: after a pass that found both sides in sync, a pass told that the local
// folder has not changed asks only whether the listing changed, and on "not modified"
// does nothing else. Anything else makes it a pass like any other.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "support/FileState.h"
#include "support/PassChecks.h"
#include "support/PassWorld.h"
#include "support/PermissionsBind.h"
#include "sync/records/SyncErrors.h"
#include "sync/records/SyncTexts.h"

namespace zelu::testing {
namespace {

namespace t = texts;

const PassHints unchanged{.localUnchanged = true};

class PassQuiet : public PassTest {
protected:
    // The requests of `pass`, as "METHOD path status".
    std::vector<std::string> requestsOf(const std::function<void()>& pass) {
        service->clearRequestLog();
        pass();
        std::vector<std::string> seen;
        for (const LoggedRequest& r : service->requestLog())
            seen.push_back(r.method + " " + r.path + " " + std::to_string(r.status));
        return seen;
    }
};

TEST_F(PassQuiet, AnUnchangedBindingCostsOneConditionalListingAndNothingElse) {
    PassWorld w(*service, Binding::Writable, "Work");
    w.putRemote("a.txt", "one");
    w.putLocal("b/c.txt", "two");
    w.pass();
    w.pass();  // finds both sides in sync
    const FileState manifest = stateOf(w.engine().manifestURL());

    SyncSummary quiet{""};
    EXPECT_EQ(requestsOf([&] { quiet = w.engine().syncOnce(unchanged); }),
              std::vector<std::string>{"GET /api/desktop/v1/tree 304"});
    EXPECT_EQ(quiet.unchanged, 2);
    EXPECT_TRUE(quiet.fileStatuses.empty());
    EXPECT_EQ(stateOf(w.engine().manifestURL()), manifest);
    // And again: a quiet pass leaves the next one quiet too.
    EXPECT_EQ(requestsOf([&] { w.engine().syncOnce(unchanged); }).size(), 1u);
}

TEST_F(PassQuiet, ARemoteChangeMakesItAWholePass) {
    PassWorld w(*service, Binding::Writable);
    w.putRemote("a.txt", "one");
    w.pass();
    w.pass();
    w.putRemote("a.txt", "two");
    w.putRemote("new.txt", "new");
    EXPECT_EQ(linesOf(w.engine().syncOnce(unchanged)),
              (Lines{{"a.txt", line(t::downloaded)}, {"new.txt", line(t::downloaded)}}));
    EXPECT_EQ(w.localTree(), (Tree{{"a.txt", "two"}, {"new.txt", "new"}}));
}

// The hint is the caller's word for the local side; without it, or once the full-scan
// interval has passed, the folder is scanned and a local edit is seen.
TEST_F(PassQuiet, TheFolderIsScannedWithoutTheHintAndAtLeastEveryFullScanInterval) {
    PassWorld w(*service, Binding::Writable);
    w.putLocal("a.txt", "one");
    w.pass();
    w.pass();
    w.putLocal("a.txt", "one, edited", 1'700'000'000'000'000'000);
    EXPECT_EQ(linesOf(w.engine().syncOnce()), (Lines{{"a.txt", line(t::uploaded)}}));

    w.pass();  // settles again
    w.putLocal("a.txt", "edited again", 1'700'000'001'000'000'000);
    w.engine().setFullScanInterval(std::chrono::milliseconds(0));
    EXPECT_EQ(linesOf(w.engine().syncOnce(unchanged)), (Lines{{"a.txt", line(t::uploaded)}}));
    EXPECT_EQ(w.remoteTree(), w.localTree());
}

// Once the full scan is due, the listing is still asked for conditionally: an unchanged
// binding then costs that request and the scan, and nothing else.
TEST_F(PassQuiet, ADueFullScanOfAnUnchangedBindingCostsAConditionalListingAndTheScan) {
    PassWorld w(*service, Binding::Writable);
    w.putRemote("a.txt", "one");
    w.putLocal("b/c.txt", "two");
    w.pass();
    w.pass();
    w.engine().setFullScanInterval(std::chrono::milliseconds(0));
    const FileState manifest = stateOf(w.engine().manifestURL());
    for (int round = 0; round < 2; ++round) {
        SyncSummary quiet{""};
        EXPECT_EQ(requestsOf([&] { quiet = w.engine().syncOnce(unchanged); }),
                  std::vector<std::string>{"GET /api/desktop/v1/tree 304"});
        EXPECT_EQ(quiet.unchanged, 2);
        EXPECT_TRUE(quiet.fileStatuses.empty());
    }
    EXPECT_EQ(stateOf(w.engine().manifestURL()), manifest);
}

// The due scan is what catches a change the watcher did not tell of: any change to a
// file's kind, size or time, an item added or gone, or another folder in the bound
// folder's place makes it a whole pass, which lists anew.
TEST_F(PassQuiet, ADueFullScanSeesWhatTheWatcherMissed) {
    struct Case {
        const char* name;
        std::function<void(PassWorld&)> change;
        Lines lines;
        std::string staysLocal;  // an item the pass leaves out
    };
    const std::vector<Case> cases = {
        {"same size, another time", [](PassWorld& w) { w.putLocal("a.txt", "ONE", 1'700'000'000'000'000'000); },
         {{"a.txt", line(t::uploaded)}, {"b/c.txt", line(t::inSync)}}, ""},
        {"a new file", [](PassWorld& w) { w.putLocal("b/new.txt", "new"); },
         {{"a.txt", line(t::inSync)}, {"b/c.txt", line(t::inSync)}, {"b/new.txt", line(t::uploaded)}}, ""},
        {"a file gone", [](PassWorld& w) { w.removeLocal("b/c.txt"); },
         {{"a.txt", line(t::inSync)}, {"b/c.txt", line(t::movedToTrash)}}, ""},
        // Neither leaves a trace in the items the digest covers: the walk passes them over.
        {"an empty folder that can no longer be listed",
         [](PassWorld& w) {
             w.makeLocalFolder("b/empty");
             w.pass();
             w.pass();  // settles with it
             ASSERT_EQ(::chmod((w.root() / "b/empty").c_str(), 0), 0);
         },
         {{"a.txt", line(t::inSync)}, {"b/c.txt", line(t::inSync)}}, ""},
        {"a name the client never sends", [](PassWorld& w) { w.putLocal("bad\x01.txt", "x"); },
         {{"bad\u2401.txt", line(t::pathSkipped, t::controlCharacterNameDetail)},
          {"a.txt", line(t::inSync)},
          {"b/c.txt", line(t::inSync)}},
         "bad\x01.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassWorld w(*service, Binding::Writable);
        w.putRemote("a.txt", "one");
        w.putLocal("b/c.txt", "two");
        w.pass();
        w.pass();
        w.engine().setFullScanInterval(std::chrono::milliseconds(0));
        c.change(w);
        SyncSummary whole{""};
        const std::vector<std::string> requests = requestsOf([&] {
            const PermissionsBind bind;  // a folder with mode 0 is unlistable even to root
            try {
                whole = w.engine().syncOnce(unchanged);
            } catch (const PathsSkippedError& e) {
                whole = e.summary();
            }
        });
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[0], "GET /api/desktop/v1/tree 304");
        EXPECT_EQ(requests[1], "GET /api/desktop/v1/tree 200");
        EXPECT_EQ(linesOf(whole), c.lines);
        ::chmod((w.root() / "b/empty").c_str(), 0755);
        Tree local = w.localTree();
        local.erase(c.staysLocal);
        EXPECT_EQ(w.remoteTree(), local);
    }
}

// A folder copied into its own place is another folder, which no watcher of the old one
// sees: the pass stops until the user confirms it, and then looks at it in full.
TEST_F(PassQuiet, AFolderCopiedIntoItsOwnPlaceIsConfirmedThenLookedAtInFull) {
    namespace fs = std::filesystem;
    PassWorld w(*service, Binding::Writable);
    w.putRemote("a.txt", "one");
    w.putLocal("b/c.txt", "two");
    w.pass();
    w.pass();
    const fs::path copy = w.root().parent_path() / "copy";
    fs::copy(w.root(), copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const auto& item : fs::recursive_directory_iterator(w.root()))
        fs::last_write_time(copy / fs::relative(item.path(), w.root()), fs::last_write_time(item.path()));
    fs::remove_all(w.root());
    fs::rename(copy, w.root());

    EXPECT_THROW(w.engine().syncOnce(unchanged), BoundFolderChangedError);
    w.engine().confirmRoot();
    SyncSummary whole{""};
    const std::vector<std::string> requests = requestsOf([&] { whole = w.engine().syncOnce(unchanged); });
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0], "GET /api/desktop/v1/tree 200") << "not a quiet pass";
    EXPECT_EQ(linesOf(whole), (Lines{{"a.txt", line(t::inSync)}, {"b/c.txt", line(t::inSync)}}));
    EXPECT_EQ(w.remoteTree(), w.localTree());
}

TEST_F(PassQuiet, OnlyAPassThatFoundNothingToDoIsStoodOn) {
    PassWorld w(*service, Binding::Writable);
    w.putLocal("a.txt", "one");
    w.pass();  // uploads: its close is not a state a quiet pass may assume
    EXPECT_EQ(requestsOf([&] { w.engine().syncOnce(unchanged); }),
              std::vector<std::string>{"GET /api/desktop/v1/tree 200"});
    EXPECT_EQ(requestsOf([&] { w.engine().syncOnce(unchanged); }),
              std::vector<std::string>{"GET /api/desktop/v1/tree 304"});
}

TEST_F(PassQuiet, AFailedPassIsNotStoodOn) {
    PassWorld w(*service, Binding::Writable);
    w.putRemote("a.txt", "one");
    w.pass();
    w.pass();
    service->injectFault({.method = "GET", .pathRegex = "/tree$", .body = R"({"detail":"down"})"});
    EXPECT_ANY_THROW(w.engine().syncOnce(unchanged));
    service->clearFaults();
    EXPECT_EQ(requestsOf([&] { w.engine().syncOnce(unchanged); }),
              std::vector<std::string>{"GET /api/desktop/v1/tree 200"});
}

TEST_F(PassQuiet, AServiceWithoutListingVersionsGetsAWholePassEveryTime) {
    TestService plain(TestServiceOptions{.listingETags = false});
    PassWorld w(plain, Binding::Writable);
    w.putRemote("a.txt", "one");
    w.pass();
    w.pass();
    plain.clearRequestLog();
    EXPECT_EQ(linesOf(w.engine().syncOnce(unchanged)), (Lines{{"a.txt", line(t::inSync)}}));
    ASSERT_EQ(plain.requestLog().size(), 1u);
    EXPECT_EQ(plain.requestLog()[0].status, 200);
    Transport::configure({.extraCABundle = service->caFile()});
}

}  // namespace
}  // namespace zelu::testing
