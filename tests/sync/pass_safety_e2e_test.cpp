// The pass where the service or the local folder could lead it astray, against the
// stand-in service: unsafe and repeated paths in a listing, symbolic links inside the
// root, names the scan never carries, kinds changed on both sides, Unicode spellings,
// and changes made on either side while a pass runs.
#include <gtest/gtest.h>

#include "service/Errors.h"
#include "support/HeldRequest.h"
#include "support/PassChecks.h"
#include "support/PassWorld.h"
#include "sync/records/SyncErrors.h"
#include "sync/records/NameRule.h"
#include "sync/records/SyncTexts.h"

namespace zelu::testing {
namespace {

namespace t = texts;
constexpr std::int64_t kTime = 1'600'000'000'000'000'000;

class PassSafety : public PassTest {};

TEST_F(PassSafety, ListedPathsThatCouldLeaveTheFolderAreLeftOutAndShown) {
    PassWorld w(*service, Binding::Writable);
    std::filesystem::create_directories(w.outside());
    w.putRemote("ok.txt", "fine", kTime);
    const std::string etag = service->item(w.owner(), "ok.txt")->etag;
    // A backslash is an ordinary character of a name, so "a\..\y" is one harmless name.
    const std::vector<std::string> unsafe = {"../outside/escape.txt", "/tmp/absolute.txt", "a/../../x.txt",
                                             std::string("nul\0byte", 8)};
    std::vector<ListedEntry> listing = {{.path = "ok.txt", .size = 4, .mtimeNs = kTime, .etag = etag}};
    for (const std::string& path : unsafe) listing.push_back({.path = path, .size = 1});
    listing.push_back({.path = "../outside", .type = "folder"});
    service->injectFault(firstListingReplacedBy(listing));

    SyncSummary s = w.pass();
    Lines expected;
    for (const std::string& path : unsafe)
        expected.emplace_back(shownName(path), line(t::unsafeRemotePath, path.starts_with("nul") ? t::controlCharacterRemoteDetail
                                                                                             : t::unsafeRemotePathDetail));
    expected.emplace_back("../outside", line(t::unsafeRemotePath, t::unsafeRemotePathDetail));
    expected.emplace_back("ok.txt", line(t::downloaded));
    EXPECT_EQ(linesOf(s), expected);
    EXPECT_EQ(w.localTree(), (Tree{{"ok.txt", "fine"}}));
    EXPECT_EQ(scanTree(w.outside()), Tree{}) << "nothing was written outside the root";
    EXPECT_FALSE(std::filesystem::exists("/tmp/absolute.txt"));
}

TEST_F(PassSafety, ItemsWhoseEtagCannotBeSentBackAreLeftOutOnEverySide) {
    PassWorld w(*service, Binding::Writable);
    w.putRemote("kept.txt", "synced", kTime);
    w.putRemote("dir/inner.txt", "inside", kTime);
    w.pass();
    const Tree before = w.localTree();
    const SyncManifest baseline = w.manifest();
    const std::string injected = "\"x\"\r\nX-Injected: yes";
    service->injectFault(firstListingReplacedBy({
        {.path = "kept.txt", .size = 6, .mtimeNs = kTime, .etag = injected},
        {.path = "dir", .type = "folder", .etag = std::string("d\x01")},
        {.path = "new.txt", .size = 3, .mtimeNs = kTime, .etag = std::string("n\0", 2)},
    }));
    SyncSummary s = w.pass();
    const std::string shown = line(t::unsafeRemotePath, t::unsendableRemoteETagDetail);
    EXPECT_EQ(linesOf(s), (Lines{{"kept.txt", shown}, {"dir", shown}, {"new.txt", shown}}));
    // Their absence from the usable listing is no deletion: the local copies and the
    // baseline stay, and the next ordinary pass finds everything in sync.
    EXPECT_EQ(w.localTree(), before);
    EXPECT_EQ(s.deleted, 0);
    EXPECT_EQ(w.manifest().entries, baseline.entries);
    SyncSummary next = w.pass();
    EXPECT_EQ(linesOf(next), (Lines{{"dir/inner.txt", line(t::inSync)}, {"kept.txt", line(t::inSync)}}));
    EXPECT_EQ(next.uploaded + next.downloaded + next.deleted, 0);
    EXPECT_EQ(w.localTree(), before);
}

TEST_F(PassSafety, APathListedTwiceKeepsItsFirstEntry) {
    PassWorld w(*service, Binding::Writable);
    w.putRemote("d.txt", "real", kTime);
    const std::string etag = service->item(w.owner(), "d.txt")->etag;
    const std::string nfc = "caf\xC3\xA9.txt", nfd = "cafe\xCC\x81.txt";
    w.putRemote(nfc, "composed", kTime);
    const std::string nfcEtag = service->item(w.owner(), nfc)->etag;
    service->injectFault(firstListingReplacedBy({
        {.path = "d.txt", .size = 4, .mtimeNs = kTime, .etag = etag},
        {.path = "d.txt", .size = 9, .mtimeNs = kTime, .etag = "other"},
        {.path = nfc, .size = 8, .mtimeNs = kTime, .etag = nfcEtag},
        {.path = nfd, .size = 1, .mtimeNs = kTime, .etag = "decomposed"},
    }));
    SyncSummary s = w.pass();
    EXPECT_EQ(linesOf(s), (Lines{{nfc, line(t::downloaded)}, {"d.txt", line(t::downloaded)}}));
    EXPECT_EQ(w.localTree(), (Tree{{"d.txt", "real"}, {nfc, "composed"}}));
}

// The local tree as it was, a symbolic link in it, and what lies behind the link.
struct LinkCase {
    std::string name;
    Binding binding;
};

TEST_F(PassSafety, NoStepRunsThroughASymbolicLinkThatReplacedAFolder) {
    for (const LinkCase& c : {LinkCase{"writable", Binding::Writable}, LinkCase{"read-only", Binding::ReadOnly}}) {
        SCOPED_TRACE(c.name);
        PassWorld w(*service, c.binding);
        w.putRemote("d/f.txt", "synced");
        w.putRemote("d/g.txt", "synced too");
        w.putRemote("kept.txt", "so that the folder is not empty but for the link");
        w.pass();
        std::filesystem::create_directories(w.outside());
        std::ofstream(w.outside() / "f.txt") << "outside";
        w.removeLocal("d");
        std::filesystem::create_directory_symlink(w.outside(), w.root() / "d");
        w.putRemote("d/new.txt", "would land outside");

        EXPECT_THROW(w.pass(), PathsSkippedError) << "the link's path is left out, and the pass says so";
        EXPECT_EQ(scanTree(w.outside()), (Tree{{"f.txt", "outside"}}));
        EXPECT_EQ(w.remoteTree().count("d/f.txt"), 1u) << "a link is no evidence of a deletion";
    }
}

TEST_F(PassSafety, ARemoteFolderWhoseLocalPlaceIsALinkIsNotFollowed) {
    PassWorld w(*service, Binding::Writable);
    std::filesystem::create_directories(w.outside());
    std::filesystem::create_directories(w.root());
    std::filesystem::create_directory_symlink(w.outside(), w.root() / "n");
    w.putRemote("n/x.txt", "remote");
    EXPECT_THROW(w.pass(), PathsSkippedError);
    EXPECT_EQ(scanTree(w.outside()), Tree{});
}

TEST_F(PassSafety, NamesTheScanLeavesOutAreLeftOutOfTheRemoteSideToo) {
    PassWorld w(*service, Binding::Writable);
    w.putRemote(".DS_Store", "finder");
    w.putRemote("a/__MACOSX/junk.txt", "junk");
    w.putRemote("a/.trash/old.txt", "old");
    w.putRemote(".zelu-conflicts/local-conflicts/x.txt", "someone else's");
    w.putRemote("a/real.txt", "real");
    SyncSummary first = w.pass();
    EXPECT_EQ(linesOf(first), (Lines{{"a", line(t::folderDownload)}, {"a/real.txt", line(t::downloaded)}}));
    EXPECT_EQ(w.localTree(), (Tree{{"a", "/"}, {"a/real.txt", "real"}}));
    SyncSummary second = w.pass();
    EXPECT_EQ(countersOf(second), (Counters{.same = 1})) << "nothing is fetched again";
}

TEST_F(PassSafety, AFileTurnedFolderOnBothSidesIsAFolderWithoutConflict) {
    PassWorld w(*service, Binding::Writable);
    w.putRemote("k", "was a file");
    w.pass();
    w.removeRemote("k");
    w.putRemote("k/theirs.txt", "theirs");
    w.removeLocal("k");
    w.putLocal("k/mine.txt", "mine");
    SyncSummary s = w.pass();
    EXPECT_EQ(s.conflicts, 0);
    EXPECT_EQ(linesOf(s), (Lines{{"k/mine.txt", line(t::uploaded)}, {"k/theirs.txt", line(t::downloaded)}}));
    const Tree both = {{"k", "/"}, {"k/mine.txt", "mine"}, {"k/theirs.txt", "theirs"}};
    EXPECT_EQ(w.localTree(), both);
    EXPECT_EQ(w.remoteTree(), both);
    EXPECT_TRUE(w.recoveryTree().empty());
}

TEST_F(PassSafety, ADecomposedLocalNameIsNotDoubledByTheComposedRemoteOne) {
    PassWorld w(*service, Binding::Writable);
    const std::string nfd = "cafe\xCC\x81", nfc = "caf\xC3\xA9";
    w.putLocal(nfd + "/local.txt", "l");
    w.putRemote(nfc + "/remote.txt", "r");
    w.pass();
    EXPECT_EQ(w.localTree(), (Tree{{nfd, "/"}, {nfd + "/local.txt", "l"}, {nfd + "/remote.txt", "r"}}));
    SyncSummary quiet = w.pass();
    EXPECT_EQ(quiet.uploaded + quiet.downloaded + quiet.deleted + quiet.conflicts, 0);
}

// Makes `edit` while the service holds the upload of g.txt, the pass's last path: after
// the paths before it, before the pass closes.
void editDuringThePass(TestService& svc, PassWorld& w, const std::function<void()>& edit) {
    whileHeld(svc, uploadOf("g.txt"), [&] { w.pass(); }, edit);
    svc.clearFaults();
}

// A path the pass found in sync, edited or deleted on either side while the pass goes on
// to another: the next pass carries the change over, as one made after the pass.
TEST_F(PassSafety, AChangeMadeWhileAPassRunsIsCarriedByTheNextPass) {
    struct Case {
        std::string name;
        std::function<void(PassWorld&)> edit;
        Lines nextLines;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"local edit", [](PassWorld& w) { w.putLocal("f.txt", "edited locally"); }, {{"f.txt", line(t::uploaded)}}, "edited locally"},
        {"remote edit", [](PassWorld& w) { w.putRemote("f.txt", "edited remotely"); }, {{"f.txt", line(t::downloaded)}}, "edited remotely"},
        {"local deletion", [](PassWorld& w) { w.removeLocal("f.txt"); }, {{"f.txt", line(t::movedToTrash)}}, ""},
        {"remote deletion", [](PassWorld& w) { w.removeRemote("f.txt"); }, {{"f.txt", line(t::deletedFromCloud)}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassWorld w(*service, Binding::Writable);
        w.putRemote("f.txt", "base");
        w.pass();
        w.putLocal("g.txt", "new");  // work of its own, after f.txt
        editDuringThePass(*service, w, [&] { c.edit(w); });
        SyncSummary next = w.pass();
        Lines expected = c.nextLines;
        expected.emplace_back("g.txt", line(t::inSync));
        EXPECT_EQ(linesOf(next), expected);
        Tree both = {{"g.txt", "new"}};
        if (!c.content.empty()) both["f.txt"] = c.content;
        EXPECT_EQ(w.localTree(), both);
        EXPECT_EQ(w.remoteTree(), w.localTree());
    }
}

// The pass uploaded a.txt; another device replaced it before the pass closed. The
// baseline holds what was uploaded, so the next pass sees a remote change after the
// upload, an ordinary download, and no conflict with the client's own version.
TEST_F(PassSafety, AnUploadOverwrittenRemotelyWhileThePassRunsIsARemoteChange) {
    PassWorld w(*service, Binding::Writable);
    w.putLocal("a.txt", "mine");
    w.putLocal("g.txt", "later");
    editDuringThePass(*service, w, [&] { w.putRemote("a.txt", "theirs"); });
    SyncSummary next = w.pass();
    EXPECT_EQ(linesOf(next), (Lines{{"a.txt", line(t::downloaded)}, {"g.txt", line(t::inSync)}}));
    EXPECT_TRUE(w.recoveryTree().empty());
    EXPECT_EQ(w.localTree(), (Tree{{"a.txt", "theirs"}, {"g.txt", "later"}}));
}

TEST_F(PassSafety, AnUploadIsInSyncInTheNextPass) {
    PassWorld w(*service, Binding::Writable);
    w.putLocal("u.txt", "mine");
    EXPECT_EQ(linesOf(w.pass()), (Lines{{"u.txt", line(t::uploaded)}}));
    EXPECT_EQ(linesOf(w.pass()), (Lines{{"u.txt", line(t::inSync)}}));
}

TEST_F(PassSafety, ADeletedTreeLeavesTheRemoteSideInOnePass) {
    PassWorld w(*service, Binding::Writable);
    w.putRemote("a/f.txt", "f");
    w.makeRemoteFolder("a/b/c");
    w.makeRemoteFolder("a/b2");
    w.pass();
    w.removeLocal("a");
    // The folder is empty now, as an unmounted disk would leave it: the user confirms it.
    EXPECT_THROW(w.pass(), BoundFolderChangedError);
    w.engine().confirmRoot();
    SyncSummary s = w.pass();
    EXPECT_EQ(s.deleted, 5);
    EXPECT_EQ(w.remoteTree(), Tree{});
    EXPECT_EQ(w.localTree(), Tree{});
    EXPECT_TRUE(linesOf(w.pass()).empty());
}

}  // namespace
}  // namespace zelu::testing

namespace zelu::testing {
namespace {

// An upload into a folder the service already has names the folder as the service
// spells it, and only its own new piece as the disk does: a service that compares names
// byte for byte would otherwise make a second folder that looks the same.
TEST_F(PassSafety, UploadsSpellExistingRemoteFoldersAsTheServiceDoes) {
    const std::string nfc = "Caf\xC3\xA9", nfd = "Cafe\xCC\x81";
    PassWorld w(*service, Binding::Writable);
    w.putRemote(nfc + "/old.txt", "old", kTime);
    w.pass();
    ASSERT_TRUE(std::filesystem::exists(w.root() / nfc));
    std::filesystem::rename(w.root() / nfc, w.root() / nfd);  // as a decomposing file system keeps it
    w.putLocal(nfd + "/" + nfd + ".txt", "new");
    service->clearRequestLog();
    w.pass();
    std::vector<std::string> sent;
    for (const LoggedRequest& r : service->requestLog())
        if (r.path.ends_with("/uploads/init")) sent.push_back(r.body.value("path", ""));
    EXPECT_EQ(sent, std::vector<std::string>{nfc + "/" + nfd + ".txt"});
}

}  // namespace
}  // namespace zelu::testing
