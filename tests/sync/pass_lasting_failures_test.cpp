// A binding never jams: a path that fails for a reason that will not pass by itself is
// left out with a line saying why, every other path is reconciled, and the pass still
// reports that it left something out. Also: new local items inside a folder the remote
// side deleted go to the recovery area with the folder, never up into a missing parent.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <functional>

#include "service/Errors.h"
#include "support/PassChecks.h"
#include "support/PassWorld.h"
#include "support/PermissionsBind.h"
#include "sync/records/SyncErrors.h"
#include "sync/records/SyncTexts.h"

namespace zelu::testing {
namespace {

namespace t = texts;
constexpr std::int64_t kTime = 1'600'000'000'000'000'000;

class LastingFailures : public PassTest {};

// The summary of a pass that must end in PathsSkippedError naming `count` paths.
SyncSummary passSkipping(PassWorld& w, std::size_t count) {
    try {
        w.pass();
    } catch (const PathsSkippedError& e) {
        EXPECT_EQ(e.skipped(), count);
        std::string first;
        for (const FileSyncStatus& l : e.summary().fileStatuses)
            if (l.state == t::pathSkipped && first.empty()) first = l.detail;
        EXPECT_EQ(e.message(), t::pathsSkipped(count, first)) << "names the count and the first line's reason";
        return e.summary();
    }
    ADD_FAILURE() << "the pass did not report the paths it left out";
    return SyncSummary();
}

std::vector<std::string> skipLines(const SyncSummary& s) {
    std::vector<std::string> out;
    for (const FileSyncStatus& l : s.fileStatuses)
        if (l.state == t::pathSkipped) out.push_back(l.path + " | " + l.detail);
    return out;
}

// Folders of ten letters each, `levels` deep: 400 levels pass any system's path limit.
const std::string kPiece = "dddddddddd";
std::string deepPath(int levels, const std::string& leaf) {
    std::string path;
    for (int i = 0; i < levels; ++i) path += kPiece + "/";
    return path + leaf;
}

// Too long for a request's URL: the tree goes in through the bulk import.
void putDeep(TestService& svc, PassWorld& w, const std::string& path) {
    ImportEntry file{.path = w.remote(path), .content = "x"};
    file.mtimeNs = kTime;
    svc.importTree(w.owner(), {file});
}

// The shallowest folder of deepPath() whose local location, with room for a download's
// staging file beside it, would not fit the system's path limit.
std::string firstUnfitFolder(const PassWorld& w) {
    std::string path = kPiece;
    while (w.root().native().size() + 1 + path.size() + 1 + 55 < PATH_MAX) path += "/" + kPiece;
    return path;
}

struct LastingCase {
    std::string name;
    std::function<void(PassWorld&)> arrange;  // besides "ok.txt" waiting on each side
    std::function<std::string(const PassWorld&)> skippedPath;
    const std::string* detail;
    bool dropPermissions = false;
};

TEST_F(LastingFailures, OnePathThatCannotSyncHoldsUpNothingElse) {
    const std::string longName(300, 'n');
    const std::vector<LastingCase> cases = {
        {"a remote name longer than the file system allows",
         [&](PassWorld& w) { w.putRemote(longName + "/x.txt", "x"); }, [&](const PassWorld&) { return longName; },
         &t::pathTooLongDetail},
        {"a remote tree deeper than the system allows",
         [](PassWorld& w) { putDeep(*service, w, deepPath(400, "x.txt")); }, firstUnfitFolder,
         &t::pathTooLongDetail},
        {"a local link where the remote side has a folder",
         [](PassWorld& w) {
             w.putRemote("linked/x.txt", "x");
             std::filesystem::create_directories(w.outside());
             std::filesystem::create_directory_symlink(w.outside(), w.root() / "linked");
         },
         [](const PassWorld&) { return std::string("linked"); }, &t::linkInTheWayDetail},
        {"a local file that cannot be read",
         [](PassWorld& w) { ::chmod(w.putLocal("locked.txt", "secret").c_str(), 0); },
         [](const PassWorld&) { return std::string("locked.txt"); }, &t::noAccessDetail, true},
    };
    for (const LastingCase& c : cases) {
        SCOPED_TRACE(c.name);
        PassWorld w(*service, Binding::Writable);
        w.putLocal("up.txt", "from disk");
        w.putRemote("down.txt", "from cloud", kTime);
        c.arrange(w);
        for (int pass = 1; pass <= 2; ++pass) {
            SCOPED_TRACE(::testing::Message() << "pass " << pass);
            SyncSummary s;
            {
                std::optional<PermissionsBind> bind;
                if (c.dropPermissions) bind.emplace();
                s = passSkipping(w, 1);
            }
            EXPECT_EQ(skipLines(s), std::vector<std::string>{c.skippedPath(w) + " | " + *c.detail});
            const Lines lines = linesOf(s);
            auto has = [&](const std::string& path, const std::string& what) {
                return std::find(lines.begin(), lines.end(), std::pair{path, what}) != lines.end();
            };
            if (pass == 1) {
                EXPECT_TRUE(has("up.txt", line(t::uploaded)));
                EXPECT_TRUE(has("down.txt", line(t::downloaded)));
            } else {
                EXPECT_EQ(s.uploaded + s.downloaded + s.deleted + s.conflicts, 0) << "the rest settled in pass 1";
            }
            EXPECT_EQ(service->readFile(w.owner(), "up.txt"), "from disk");
            EXPECT_EQ(w.localTree().at("down.txt"), "from cloud");
            EXPECT_EQ(w.manifestKeys().count("up.txt"), 1u) << "the manifest is written";
        }
        EXPECT_TRUE(w.recoveryTree().empty());
        if (c.dropPermissions) {
            ::chmod((w.root() / "locked.txt").c_str(), 0644);
            w.pass();  // readable again: it goes up, and the binding is whole
            EXPECT_EQ(w.remoteTree().at("locked.txt"), "secret");
        }
    }
}

// The deep tree leaves nothing half made: the levels that fit are there, nothing below.
TEST_F(LastingFailures, ATooDeepRemoteTreeIsScreenedWithoutAPartialFile) {
    PassWorld w(*service, Binding::Writable);
    putDeep(*service, w, deepPath(400, "x.txt"));
    passSkipping(w, 1);
    std::size_t deepest = 0;
    for (const auto& [path, content] : w.localTree()) deepest = std::max(deepest, path.size());
    EXPECT_LT(w.root().native().size() + deepest, std::size_t(PATH_MAX));
    EXPECT_EQ(w.localTree().count(deepPath(400, "x.txt")), 0u);
    std::size_t listed = 0;
    for (const RemoteItem& item : service->list(w.owner())) listed += item.path == deepPath(400, "x.txt");
    EXPECT_EQ(listed, 1u) << "nothing remote is touched";
}

TEST_F(LastingFailures, AFileAndAFolderListedAtOnePathAreLeftAlone) {
    PassWorld w(*service, Binding::Writable);
    w.putLocal("up.txt", "from disk");
    w.putLocal("x/mine.txt", "local");
    w.putRemote("x/mine.txt", "local", kTime);
    const std::string etag = service->item(w.owner(), "x/mine.txt")->etag;
    FaultSpec listing = firstListingReplacedBy({
        {.path = "x", .size = 3, .mtimeNs = kTime, .etag = "file"},
        {.path = "x", .type = "folder", .etag = "folder"},
        {.path = "x/mine.txt", .size = 5, .mtimeNs = kTime, .etag = etag},
    });
    listing.count = 0;  // every listing of the pass
    service->injectFault(listing);
    SyncSummary s = passSkipping(w, 1);
    EXPECT_EQ(skipLines(s), std::vector<std::string>{"x | " + t::kindsClashDetail});
    EXPECT_EQ(w.localTree().at("x/mine.txt"), "local");
    EXPECT_TRUE(w.recoveryTree().empty());
    EXPECT_EQ(w.remoteTree().at("up.txt"), "from disk");
}

// Failures that are not one path's end the pass at once: the account refused (401), the
// service asking for a pause (429), a listing that fails.
TEST_F(LastingFailures, ServiceFailuresStillEndThePass) {
    struct Case {
        std::string name;
        FaultSpec fault;
    };
    const std::vector<Case> cases = {
        {"401 on an upload", {.method = "POST", .pathRegex = "/uploads/init$", .status = 401}},
        {"429 on an upload", {.method = "POST", .pathRegex = "/uploads/init$", .status = 429}},
        {"a failed listing", {.method = "GET", .pathRegex = "/tree$", .status = 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassWorld w(*service, Binding::Writable);
        w.putLocal("a.txt", "one");
        w.putLocal("b.txt", "two");
        FaultSpec fault = c.fault;
        fault.body = R"({"detail":"not now"})";
        service->injectFault(fault);
        try {
            w.pass();
            ADD_FAILURE() << "the pass went through";
        } catch (const PathsSkippedError& e) {
            ADD_FAILURE() << "taken for one path's failure: " << e.message();
        } catch (const APIError& e) {
            EXPECT_EQ(std::string(e.what()), "not now");
        }
        EXPECT_FALSE(w.remoteTree().contains("b.txt")) << "nothing after the failure ran";
        service->clearFaults();
    }
}

// Another device deleted folder a; here a holds new items. The folder rows keep all of
// it in the recovery area; nothing goes up into the missing parent, and the sides settle.
TEST_F(LastingFailures, NewLocalItemsInARemotelyDeletedFolderGoToRecovery) {
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        PassWorld w(*service, readOnly ? Binding::ReadOnly : Binding::Writable);
        w.putRemote("a/old.txt", "old", kTime);
        w.putRemote("z.txt", "after a", kTime);
        w.pass();
        w.removeRemote("a");
        w.putLocal("a/new.txt", "new here");
        w.putLocal("a/sub/deep.txt", "deep here");
        w.putRemote("z.txt", "changed", kTime + 1);

        SyncSummary s = w.pass();
        EXPECT_EQ(s.uploaded, 0);
        EXPECT_EQ(s.downloaded, 1) << "paths after a still sync";
        auto folderLine = std::find_if(s.fileStatuses.begin(), s.fileStatuses.end(),
                                       [](const FileSyncStatus& l) { return l.path == "a"; });
        ASSERT_NE(folderLine, s.fileStatuses.end());
        EXPECT_EQ(line(folderLine->state, folderLine->detail), line(t::folderDeletionConflict, t::folderDeletionConflictDetail));
        const Tree recovered = w.recoveryTree();
        EXPECT_EQ(recovered.at("remote-deleted/a/new.txt"), "new here");
        EXPECT_EQ(recovered.at("remote-deleted/a/sub/deep.txt"), "deep here");
        EXPECT_EQ(w.remoteTree().count("a"), 0u);
        EXPECT_EQ(w.localTree(), w.remoteTree());
        SyncSummary again = w.pass();
        EXPECT_EQ(again.uploaded + again.downloaded + again.deleted + again.conflicts, 0);
    }
}

// A local folder took the place of a file the remote side has since deleted: any
// baseline entry counts for the folder rows, so the folder is kept in the recovery area
// like any other remotely deleted item, and not uploaded.
TEST_F(LastingFailures, AFolderInPlaceOfARemotelyDeletedFileGoesToRecovery) {
    PassWorld w(*service, Binding::Writable);
    w.putRemote("x", "a file", kTime);
    w.pass();
    w.removeRemote("x");
    w.removeLocal("x");
    w.putLocal("x/inside.txt", "inside");
    SyncSummary s = w.pass();
    EXPECT_EQ(s.uploaded, 0);
    EXPECT_EQ(linesOf(s), (Lines{{"x", line(t::folderDeletionConflict, t::folderDeletionConflictDetail)}}));
    EXPECT_EQ(w.recoveryTree().at("remote-deleted/x/inside.txt"), "inside");
    EXPECT_EQ(w.remoteTree(), Tree{});
    EXPECT_EQ(w.localTree(), Tree{});
}

}  // namespace
}  // namespace zelu::testing
