// A quiet pass: after a pass that found both sides in sync, a pass told that the local
// folder has not changed asks only whether the listing changed, and on "not modified"
// does nothing else. Anything else makes it a pass like any other.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include "support/FileState.h"
#include "support/PassChecks.h"
#include "support/PassWorld.h"
#include "support/PermissionsBind.h"
#include "sync/manifest/BindingState.h"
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

// A caller that shows only what changed has files found in sync counted, not listed;
// such a pass still settles, so the next one can stand on it.
TEST_F(PassQuiet, FilesFoundInSyncCanBeCountedWithoutALineEach) {
    PassWorld w(*service, Binding::Writable, "Work");
    w.engine().setListsUnchanged(false);
    w.putRemote("a.txt", "one");
    w.putLocal("b/c.txt", "two");
    w.pass();
    w.putLocal("new.txt", "three");
    const SyncSummary mixed = w.engine().syncOnce();
    EXPECT_EQ(mixed.unchanged, 2);
    EXPECT_EQ(mixed.uploaded, 1);
    ASSERT_EQ(mixed.fileStatuses.size(), 1u);
    EXPECT_EQ(mixed.fileStatuses[0].path, "new.txt");
    const SyncSummary settled = w.engine().syncOnce();
    EXPECT_EQ(settled.unchanged, 3);
    EXPECT_TRUE(settled.fileStatuses.empty());
    EXPECT_EQ(requestsOf([&] { w.engine().syncOnce(unchanged); }),
              std::vector<std::string>{"GET /api/desktop/v1/tree 304"});

    w.engine().setListsUnchanged(true);
    w.putLocal("new.txt", "changed");
    EXPECT_EQ(w.engine().syncOnce().fileStatuses.size(), 3u) << "one line per file again";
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

// What a pass ended with: a summary, and the error's skip count and message when it left
// paths out.
struct PassEnd {
    SyncSummary summary{""};
    std::size_t skipped = 0;
    std::string message;
};

PassEnd ending(const std::function<SyncSummary()>& pass) {
    PassEnd end;
    try {
        end.summary = pass();
    } catch (const PathsSkippedError& e) {
        end.summary = e.summary();
        end.skipped = e.skipped();
        end.message = e.message();
    }
    return end;
}

Lines withoutInSync(const Lines& lines) {
    Lines out;
    for (const auto& l : lines)
        if (l.second != line(t::inSync)) out.push_back(l);
    return out;
}

// A path the service refuses waits for its retry; a binding holding it is quiet while
// its delay runs, telling the waiting path's line and ending in the same error as a whole
// pass would. Once the retry falls due the next pass is a whole one, which tries it.
TEST_F(PassQuiet, APathWaitingForItsRetryIsQuietUntilTheRetryIsDue) {
    struct Case {
        const char* name;
        std::function<void(PassWorld&)> arrange;
        FaultSpec fault;
    };
    const std::string refusal = R"({"detail":"refused here"})";
    const std::vector<Case> cases = {
        {"download", [](PassWorld& w) { w.putRemote("bad.txt", "damaged"); },
         {.method = "GET", .pathRegex = "/files$", .queryRegex = "path=bad", .count = 0, .status = 500, .body = refusal}},
        {"upload", [](PassWorld& w) { w.putLocal("bad.txt", "refused"); },
         {.method = "POST", .pathRegex = "/uploads/init$", .bodyRegex = "bad.txt", .count = 0, .status = 400, .body = refusal}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassWorld w(*service, Binding::Writable);
        std::chrono::seconds ahead{0};
        w.engine().setClock([&ahead] { return std::chrono::system_clock::now() + ahead; });
        w.putRemote("good.txt", "fine");
        c.arrange(w);
        const std::int64_t fault = service->injectFault(c.fault);
        auto pass = [&](PassHints hints) { return ending([&] { return w.engine().syncOnce(hints); }); };
        EXPECT_EQ(pass({}).skipped, 1u) << "the first try fails";
        const PassEnd held = pass(unchanged);  // not quiet yet: the pass before moved files
        ASSERT_EQ(held.skipped, 1u);
        ASSERT_EQ(service->faultFired(fault), 1);

        for (int round = 0; round < 2; ++round) {
            PassEnd quiet;
            EXPECT_EQ(requestsOf([&] { quiet = pass(unchanged); }), std::vector<std::string>{"GET /api/desktop/v1/tree 304"});
            EXPECT_EQ(linesOf(quiet.summary), withoutInSync(linesOf(held.summary))) << "the waiting path told again";
            EXPECT_EQ(quiet.skipped, held.skipped);
            EXPECT_EQ(quiet.message, held.message);
            EXPECT_EQ(quiet.summary.unchanged, 1);
            ahead += std::chrono::seconds(12);
        }
        EXPECT_EQ(service->faultFired(fault), 1) << "no request for it while it waits";

        ahead += std::chrono::seconds(7);  // 31 s after it failed: due
        const std::vector<std::string> due = requestsOf([&] { EXPECT_EQ(pass(unchanged).skipped, 1u); });
        ASSERT_FALSE(due.empty());
        EXPECT_NE(due.back(), "GET /api/desktop/v1/tree 304") << "a whole pass";
        EXPECT_EQ(service->faultFired(fault), 2) << "tried again on time";
        // It failed again and waits a minute now, quietly again.
        EXPECT_EQ(requestsOf([&] { EXPECT_EQ(pass(unchanged).skipped, 1u); }),
                  std::vector<std::string>{"GET /api/desktop/v1/tree 304"});

        service->clearFaults();
        ahead += std::chrono::seconds(61);
        EXPECT_EQ(pass(unchanged).skipped, 0u) << "tried once due, and went through";
        EXPECT_EQ(w.localTree(), w.remoteTree());
    }
}

// Deletions held as too many keep a binding quiet until they are let through: the quiet
// pass repeats the hold's line and count, and the binding's state keeps them as held; a
// whole pass says the same (a folder deleted with them is not made again). Let through
// (by this program or another), the next pass is a whole one and carries them.
TEST_F(PassQuiet, HeldDeletionsAreQuietAndToldAgainUntilLetThrough) {
    struct Case {
        const char* name;
        std::function<void(PassWorld&)> remove;
        int held;
    };
    const std::vector<Case> cases = {
        {"files deleted here", [](PassWorld& w) {
             for (int i = 0; i < 55; ++i) w.removeLocal("f/" + std::to_string(100 + i) + ".txt");
         }, 55},
        {"their folder deleted here", [](PassWorld& w) { w.removeLocal("f"); }, 60},
        {"their folder deleted in the cloud", [](PassWorld& w) { w.removeRemote("f"); }, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassWorld w(*service, Binding::Writable);
        for (int i = 0; i < 60; ++i) w.putRemote("f/" + std::to_string(100 + i) + ".txt", "x");
        w.putRemote("kept.txt", "kept");
        w.pass();
        w.pass();
        c.remove(w);
        const SyncSummary held = w.pass();
        ASSERT_EQ(held.heldDeletions, c.held);
        const BindingStateFile stateFile(stateFileOf(w.engine().manifestURL()));
        const HeldDeletions heldState = stateFile.load().heldDeletions;
        ASSERT_EQ(heldState.paths.size(), std::size_t(c.held));

        for (int round = 0; round < 2; ++round) {
            SyncSummary quiet{""};
            EXPECT_EQ(requestsOf([&] { quiet = w.engine().syncOnce(unchanged); }),
                      std::vector<std::string>{"GET /api/desktop/v1/tree 304"});
            EXPECT_EQ(quiet.heldDeletions, c.held);
            EXPECT_EQ(linesOf(quiet), withoutInSync(linesOf(held)));
            EXPECT_EQ(quiet.unchanged, held.unchanged);
            EXPECT_EQ(stateFile.load().heldDeletions, heldState) << "still held, not let through";
        }
        const SyncSummary whole = w.pass();
        EXPECT_EQ(whole.heldDeletions, c.held);
        EXPECT_EQ(withoutInSync(linesOf(whole)), withoutInSync(linesOf(held))) << "a whole pass says the same";

        SyncEngine other(w.api(), w.root(), false, "Label");  // as `zelu folders allow-deletions` does
        ASSERT_TRUE(other.allowHeldDeletions());
        SyncSummary carried{""};
        const std::vector<std::string> sent = requestsOf([&] { carried = w.engine().syncOnce(unchanged); });
        ASSERT_FALSE(sent.empty());
        EXPECT_NE(sent.back(), "GET /api/desktop/v1/tree 304") << "a whole pass";
        EXPECT_EQ(carried.heldDeletions, 0);
        EXPECT_GE(carried.deleted, c.held);
        EXPECT_EQ(w.localTree(), w.remoteTree());
        EXPECT_FALSE(w.localTree().contains("f/100.txt"));
    }
}

// A path skipped for its name (a remote name longer than the local file system allows, a
// local name the client never sends) would be skipped again by every whole pass while
// neither side changes: the binding is quiet, telling the same line and ending in the
// same error, on the watcher's word and on a due scan of the same digest alike. A change
// on either side, an unfit name renamed to another included, makes it a whole pass.
TEST_F(PassQuiet, APathSkippedForItsNameIsQuietUntilEitherSideChanges) {
    struct Case {
        const char* name;
        std::function<void(PassWorld&)> arrange;
        std::function<void(PassWorld&)> renameUnfit;  // to another unfit name; none for a remote one
    };
    const std::string longName(300, 'n');
    const std::vector<Case> cases = {
        {"a remote name too long here", [&](PassWorld& w) { w.putRemote(longName + "/x.txt", "x"); }, nullptr},
        {"a local name the client never sends", [](PassWorld& w) { w.putLocal("bad\x01.txt", "x"); },
         [](PassWorld& w) {
             std::filesystem::rename(w.root() / "bad\x01.txt", w.root() / "bad\x02.txt");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassWorld w(*service, Binding::Writable);
        w.putRemote("good.txt", "fine");
        c.arrange(w);
        auto pass = [&](PassHints hints) { return ending([&] { return w.engine().syncOnce(hints); }); };
        EXPECT_EQ(pass({}).skipped, 1u);
        PassEnd held = pass(unchanged);  // not quiet yet: the pass before moved a file
        ASSERT_EQ(held.skipped, 1u);
        ASSERT_EQ(withoutInSync(linesOf(held.summary)).size(), 1u);
        const auto skipLine = withoutInSync(linesOf(held.summary))[0];
        // After a whole pass that moved files, the next settles: the one to stand on.
        auto settle = [&] {
            held = pass(unchanged);
            EXPECT_EQ(withoutInSync(linesOf(held.summary)).size(), 1u);
        };
        auto expectQuiet = [&] {
            PassEnd quiet;
            EXPECT_EQ(requestsOf([&] { quiet = pass(unchanged); }), std::vector<std::string>{"GET /api/desktop/v1/tree 304"});
            EXPECT_EQ(linesOf(quiet.summary), withoutInSync(linesOf(held.summary))) << "the skipped path told again";
            EXPECT_EQ(quiet.skipped, held.skipped);
            EXPECT_EQ(quiet.message, held.message);
            EXPECT_EQ(quiet.summary.unchanged, held.summary.unchanged);
        };
        // Whether `change` makes the next pass a whole one, which lists anew and gives `line`.
        auto expectWhole = [&](const std::function<void()>& change, const std::pair<std::string, std::string>& line) {
            change();
            PassEnd whole;
            const std::vector<std::string> requests = requestsOf([&] { whole = pass(unchanged); });
            ASSERT_GE(requests.size(), 2u);
            EXPECT_EQ(requests[0], "GET /api/desktop/v1/tree 304");
            EXPECT_EQ(requests[1], "GET /api/desktop/v1/tree 200") << "a whole pass";
            EXPECT_EQ(whole.skipped, 1u);
            const Lines lines = linesOf(whole.summary);
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end());
            settle();
        };
        expectQuiet();
        expectQuiet();
        w.engine().setFullScanInterval(std::chrono::milliseconds(0));
        expectQuiet();  // the due scan finds the same digest

        PassEnd remote;
        w.putRemote("later.txt", "new");
        const std::vector<std::string> listed = requestsOf([&] { remote = pass(unchanged); });
        ASSERT_FALSE(listed.empty());
        EXPECT_EQ(listed[0], "GET /api/desktop/v1/tree 200") << "the remote change seen";
        EXPECT_EQ(withoutInSync(linesOf(remote.summary)),
                  (Lines{skipLine, {"later.txt", line(t::downloaded)}}));
        settle();
        expectQuiet();

        expectWhole([&] { w.putLocal("mine.txt", "mine"); }, {"mine.txt", line(t::uploaded)});
        expectQuiet();
        if (c.renameUnfit) {
            expectWhole([&] { c.renameUnfit(w); }, {"bad\u2402.txt", line(t::pathSkipped, t::controlCharacterNameDetail)});
            expectQuiet();
        }
        EXPECT_EQ(w.localTree().at("later.txt"), "new");
        EXPECT_EQ(service->readFile(w.owner(), "mine.txt"), "mine");
    }
}

}  // namespace
}  // namespace zelu::testing
