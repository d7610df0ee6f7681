// The phases around the file table, as whole passes against the stand-in service: kind
// conflicts, folder creation on each side, the orders of events, and a failure at each
// kind of request (the pass stops, what was done stays, the manifest keeps the previous
// baseline with the transfers the pass finished, and the next passes recover).
#include <gtest/gtest.h>

#include <functional>

#include "service/Errors.h"
#include "support/PassChecks.h"
#include "support/PassWorld.h"
#include "sync/records/SyncTexts.h"

namespace zelu::testing {
namespace {

namespace t = texts;

class PassPhases : public PassTest {};

TEST_F(PassPhases, ALocalFolderMeetingARemoteFileGoesToRecoveryWholeAndTheFileComesDown) {
    // The remote side wins whether or not the binding may write, so both bindings must give the
    // same lines and the same trees.
    for (Binding binding : {Binding::Writable, Binding::ReadOnly}) {
        PassWorld w(*service, binding);
        w.putLocal("docs/inside.txt", "mine");
        w.putRemote("docs", "remote file");
        SyncSummary s = w.pass();
        // The file phase then finds the downloaded file as the listing describes it.
        EXPECT_EQ(linesOf(s), (Lines{{"docs", line(t::kindConflict, t::kindConflictDetail)}, {"docs", line(t::inSync)}}));
        EXPECT_EQ(countersOf(s), (Counters{.conf = 1, .same = 1}));
        // In these trees a folder's value is "/" and a file's value is its content. The entry
        // "docs" changing from a folder to "remote file" therefore shows that its kind was
        // replaced, not just its content.
        EXPECT_EQ(w.localTree(), (Tree{{"docs", "remote file"}}));
        EXPECT_EQ(w.remoteTree(), (Tree{{"docs", "remote file"}})) << "nothing from inside the folder goes up";
        EXPECT_EQ(w.recoveryTree(), (Tree{{"remote-deleted", "/"}, {"remote-deleted/docs", "/"},
                                          {"remote-deleted/docs/inside.txt", "mine"}}));
    }
}

TEST_F(PassPhases, ALocalFileMeetingARemoteFolderIsKeptAndTheFolderComesDownWithItsFiles) {
    for (Binding binding : {Binding::Writable, Binding::ReadOnly}) {
        PassWorld w(*service, binding);
        w.putLocal("x", "local file");
        w.putRemote("x/y.txt", "inside");
        SyncSummary s = w.pass();
        EXPECT_EQ(linesOf(s), (Lines{{"x", line(t::kindConflict, t::kindConflictDetail)}, {"x/y.txt", line(t::downloaded)}}));
        // The download count covers only x/y.txt. The folder x, made in place of the local file,
        // is reported by the conflict line and gets no folder line or count of its own.
        EXPECT_EQ(countersOf(s), (Counters{.down = 1, .conf = 1}));
        EXPECT_EQ(w.localTree(), (Tree{{"x", "/"}, {"x/y.txt", "inside"}}));
        // A displaced file is kept under type-conflicts, while the displaced folder in the test
        // above is kept under remote-deleted.
        EXPECT_EQ(w.recoveryTree(), (Tree{{"type-conflicts", "/"}, {"type-conflicts/x", "local file"}}));
        // Manifest keys carry "/" for a folder and "f" for a file, without content.
        EXPECT_EQ(w.manifestKeys(), (Tree{{"x", "/"}, {"x/y.txt", "f"}}));
    }
}

TEST_F(PassPhases, RemoteFoldersComeDownParentsFirstThenInListingOrder) {
    PassWorld w(*service, Binding::Writable);
    // The replaced listing puts a/b before its parent a and never names deep or deep/er, so the
    // order and the missing parents must be worked out by the pass itself.
    service->injectFault(firstListingReplacedBy({{.path = "a/b", .type = "folder"}, {.path = "x", .type = "folder"},
                                                 {.path = "a", .type = "folder"}, {.path = "y", .type = "folder"},
                                                 {.path = "deep/er/est", .type = "folder"}}));
    SyncSummary s = w.pass();
    const std::string folder = line(t::folderDownload);
    // Folders are ordered by depth, and those of equal depth keep their listing order: x, a, y at
    // depth one, then a/b, then deep/er/est.
    EXPECT_EQ(linesOf(s), (Lines{{"x", folder}, {"a", folder}, {"y", folder}, {"a/b", folder}, {"deep/er/est", folder}}));
    // Seven folders exist afterwards but only five are counted: deep and deep/er are made on the
    // way to deep/er/est and get neither a line nor a count.
    EXPECT_EQ(countersOf(s), (Counters{.down = 5}));
    EXPECT_EQ(w.localTree(), (Tree{{"a", "/"}, {"a/b", "/"}, {"deep", "/"}, {"deep/er", "/"}, {"deep/er/est", "/"},
                                   {"x", "/"}, {"y", "/"}}));
}

TEST_F(PassPhases, LocalFoldersGoUpOnlyOnAWritableBinding) {
    for (Binding binding : {Binding::Writable, Binding::ReadOnly}) {
        PassWorld w(*service, binding);
        // This also makes b, which is why three folders go up: a, b and b/c. They are made here
        // out of order, so the expected lines show that the pass sorts them.
        w.makeLocalFolder("b/c");
        w.makeLocalFolder("a");
        w.makeRemoteFolder("r");
        SyncSummary s = w.pass();
        if (binding == Binding::Writable) {
            const std::string up = line(t::folderUpload);
            EXPECT_EQ(linesOf(s), (Lines{{"r", line(t::folderDownload)}, {"a", up}, {"b", up}, {"b/c", up}}));
            EXPECT_EQ(countersOf(s), (Counters{.up = 3, .down = 1}));
            EXPECT_EQ(w.remoteTree(), w.localTree());
            EXPECT_EQ(w.manifestKeys(), kindsOf(w.localTree()));
        } else {
            EXPECT_EQ(linesOf(s), (Lines{{"r", line(t::folderDownload)}}));
            EXPECT_EQ(w.remoteTree(), (Tree{{"r", "/"}}));
            // The local-only folders a, b and b/c stay out of the baseline of a read-only binding,
            // since they have no remote counterpart.
            EXPECT_EQ(w.manifestKeys(), (Tree{{"r", "/"}}));
        }
    }
}

TEST_F(PassPhases, FilesAreReconciledInScalarValueOrderAfterTheFolderLines) {
    PassWorld w(*service, Binding::Writable);
    w.putRemote("a/b.txt", "1");
    w.putRemote("a.txt", "2");
    w.putRemote("B.txt", "3");
    SyncSummary s = w.pass();
    const std::string down = line(t::downloaded);
    // 'B' (0x42) sorts before 'a' (0x61), and '.' (0x2E) before '/' (0x2F), so B.txt precedes
    // a.txt and a.txt precedes a/b.txt. An order that ignored case would swap the first two files.
    EXPECT_EQ(linesOf(s), (Lines{{"a", line(t::folderDownload)}, {"B.txt", down}, {"a.txt", down}, {"a/b.txt", down}}));
}

int listingsSinceCleared(TestService& svc) {
    int listings = 0;
    // Each matching request adds one, as the comparison converts to 0 or 1. The log keeps growing
    // until it is cleared, so callers clear it just before the pass they measure.
    for (const LoggedRequest& r : svc.requestLog()) listings += r.method == "GET" && r.path.ends_with("/tree");
    return listings;
}

// A pass lists once, whether its first listing and scan leave it nothing to do or it
// acts on them; one with a folder deletion to decide lists for it and again before it
// closes, and once more before a parent whose child it deleted.
TEST_F(PassPhases, APassListsOnceAndFolderDeletionsMore) {
    PassWorld w(*service, Binding::Writable);
    service->clearRequestLog();
    SyncSummary s = w.pass();
    EXPECT_TRUE(s.fileStatuses.empty());
    EXPECT_EQ(countersOf(s), Counters{});
    EXPECT_EQ(w.manifest(), SyncManifest{}) << "the first pass writes the empty baseline";
    EXPECT_EQ(listingsSinceCleared(*service), 1);

    // The steps share one world and run in order, each starting from what the one before left: d
    // can only be deleted because the first step uploaded it. Moving or removing a step changes
    // the listings expected of later ones.
    struct Step {
        std::string name;
        std::function<void()> change;
        int listings;
    };
    // A folder deletion costs three listings: the opening one, one to decide on the deletion and
    // one before closing. Deleting g makes it four, because g/h goes first and the pass lists
    // again before it deletes g.
    const std::vector<Step> steps = {
        {"a new local file", [&] { w.putLocal("d/a.txt", "x"); }, 1},
        {"nothing", [] {}, 1},
        {"a new remote file", [&] { w.putRemote("b.txt", "y"); }, 1},
        {"a folder deleted locally", [&] { w.removeLocal("d"); }, 3},
        {"an empty local folder", [&] { w.makeLocalFolder("e"); }, 1},
        {"nothing after it", [] {}, 1},
        {"the empty folder deleted locally", [&] { w.removeLocal("e"); }, 3},
        {"another empty local folder", [&] { w.makeLocalFolder("f"); }, 1},
        {"the empty folder deleted remotely", [&] { w.removeRemote("f"); }, 3},
        {"a nested local folder", [&] { w.putLocal("g/h/i.txt", "i"); }, 1},
        {"the nested folders deleted locally", [&] { w.removeLocal("g"); }, 4},
        {"a file edited remotely", [&] { w.putRemote("b.txt", "z"); }, 1},
        {"nothing again", [] {}, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        service->clearRequestLog();
        w.pass();
        EXPECT_EQ(listingsSinceCleared(*service), step.listings);
    }
    EXPECT_EQ(w.localTree(), (Tree{{"b.txt", "z"}}));
    EXPECT_EQ(w.remoteTree(), w.localTree());
    // The fault waits for the second listing after its injection. The pass below would fail if it
    // made one, so its normal result proves that it listed only once.
    service->injectFault({.method = "GET", .pathRegex = "/tree$", .nth = 2, .body = R"({"detail":"second"})"});
    w.putLocal("c.txt", "z");
    EXPECT_EQ(linesOf(w.pass()), (Lines{{"b.txt", line(t::inSync)}, {"c.txt", line(t::uploaded)}}))
        << "a pass that acts closes without a second listing";
    // The fault has not fired yet, and the next pass's listing would be the second one it counts.
    service->clearFaults();
    EXPECT_EQ(countersOf(w.pass()), (Counters{.same = 2})) << "and the next one finds both sides in sync";
}

// One scenario with every kind of request in it, failed at each kind in turn.
struct FailureCase {
    std::string name;
    std::string method;
    std::string pathRegex;
    // Counted from the injection, starting at 1, and needed where requests share a method and
    // path: the first DELETE on /files removes gone.txt and the second removes olddir.
    int nth;
};

TEST_F(PassPhases, AFailureAtAnyRequestStopsThePassKeepsTheBaselineAndTheNextPassesRecover) {
    const std::vector<FailureCase> cases = {
        {"remote folder check", "POST", "/folders$", 1},   {"first listing", "GET", "/tree$", 1},
        {"folder creation", "POST", "/folders$", 2},       {"download", "GET", "/files$", 1},
        {"file deletion", "DELETE", "/files$", 1},         {"upload start", "POST", "/uploads/init$", 1},
        {"upload status", "GET", "/status$", 1},           {"upload chunk", "PUT", "/uploads/.*/0$", 1},
        {"upload completion", "POST", "/complete$", 1},    {"second listing", "GET", "/tree$", 2},
        {"folder deletion", "DELETE", "/files$", 2},       {"closing listing", "GET", "/tree$", 3},
    };
    const Tree expected = {{"down.txt", "remote new"}, {"keep.txt", "kept"}, {"newdir", "/"}, {"up.txt", "local new"}};
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        PassWorld w(*service, Binding::Writable, "Sync");
        w.putRemote("keep.txt", "kept");
        w.putRemote("gone.txt", "to delete");
        w.makeRemoteFolder("olddir");
        // This pass puts gone.txt and olddir into the baseline. Without it, their absence on the
        // local side would look like new remote items to download, not like deletions to carry
        // over.
        w.pass();
        const SyncManifest before = w.manifest();

        w.putLocal("up.txt", "local new");
        w.putRemote("down.txt", "remote new");
        w.removeLocal("gone.txt");
        w.makeLocalFolder("newdir");
        w.removeLocal("olddir");
        // A failure of the pass (the service asks for a pause), met at any of its requests.
        service->injectFault({.method = c.method, .pathRegex = c.pathRegex, .nth = c.nth, .status = 429,
                              .body = R"({"detail":"injected failure"})"});
        try {
            w.pass();
            ADD_FAILURE() << "the pass went on past the failure";
        } catch (const APIError& e) {
            // The message ties the error to the injected fault, so a pass that stopped for some
            // other reason does not count as a success.
            EXPECT_EQ(e.message(), "injected failure");
        }
        service->clearFaults();
        // A working copy: entries matched against the old baseline are erased, and what remains is
        // what the failed pass added.
        std::map<std::string, BaselineEntry> kept = w.manifest().entries;
        for (const auto& [path, entry] : before.entries) {
            // A path missing from the manifest is compared as an empty entry, which reports a
            // mismatch instead of throwing. Even gone.txt must still be listed when its remote
            // deletion was already done, as in the folder deletion case.
            EXPECT_EQ(kept.count(path) ? kept.at(path) : BaselineEntry{}, entry) << path;
            kept.erase(path);
        }
        for (const auto& [path, entry] : kept)
            EXPECT_TRUE(path == "down.txt" || path == "up.txt") << "only finished transfers are added: " << path;

        w.pass();
        w.pass();
        EXPECT_EQ(w.localTree(), expected);
        EXPECT_EQ(w.remoteTree(), expected);
        EXPECT_TRUE(w.recoveryTree().empty()) << "recovery needed no copy";
        SyncSummary quiet = w.pass();
        // The three are down.txt, keep.txt and up.txt; the folder newdir is not counted.
        EXPECT_EQ(countersOf(quiet), (Counters{.same = 3}));
        // An upload cut off at its status, chunk or completion request must not leave a record
        // behind once the file has gone up.
        EXPECT_TRUE(w.manifest().pendingUploads.empty());
    }
}

}  // namespace
}  // namespace zelu::testing
