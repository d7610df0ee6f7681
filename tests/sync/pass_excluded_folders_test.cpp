// Remote folders this computer leaves out, against the stand-in service: nothing below
// them is downloaded, a local item there is reported once per folder and not uploaded,
// nothing is ever deleted in the cloud for them, and syncing a folder here again brings
// it down without reading what is missing locally as a deletion.
#include <gtest/gtest.h>

#include "support/PassChecks.h"
#include "support/PassWorld.h"
#include "sync/records/SyncErrors.h"
#include "sync/records/SyncTexts.h"

using namespace zelu;
using namespace zelu::testing;

namespace {

class ExcludedFoldersPass : public PassTest {};

namespace t = texts;

TEST_F(ExcludedFoldersPass, NothingBelowIsDownloadedAndLocalItemsThereAreReportedNotUploaded) {
    PassWorld w(*service, Binding::Writable);
    w.putRemote("Videos/big.bin", "big");
    w.putRemote("Videos/2024/trip.mp4", "trip");
    w.putRemote("Docs/a.txt", "a");
    w.engine().setExcludedFolders({"Videos"});

    const SyncSummary first = w.pass();
    EXPECT_EQ(w.localTree(), (Tree{{"Docs", "/"}, {"Docs/a.txt", "a"}}));
    EXPECT_EQ(first.excluded, 4) << "Videos, Videos/2024, its file and big.bin";
    EXPECT_EQ(first.ignored, 0);
    EXPECT_EQ(linesOf(first).back(), (std::pair<std::string, std::string>{"", line(t::leftOutBySelection, t::pathCount(4))}));

    w.putLocal("Videos/mine.txt", "mine");
    w.putLocal("Docs/b.txt", "b");
    const SyncSummary held = w.pass();
    EXPECT_EQ(linesOf(held), (Lines{{"Docs/a.txt", line(t::inSync)},
                                    {"Docs/b.txt", line(t::uploaded)},
                                    {"Videos", line(t::excludedHere, t::excludedHereDetail)},
                                    {"", line(t::leftOutBySelection, t::pathCount(5))}}));
    EXPECT_FALSE(w.remoteTree().contains("Videos/mine.txt"));
    EXPECT_EQ(held.conflicts + held.deleted + held.downloaded, 0);

    w.engine().setExcludedFolders({});
    const SyncSummary back = w.pass();
    EXPECT_EQ(back.downloaded, 3) << "two files and the folder Videos/2024";
    EXPECT_EQ(back.uploaded, 1) << "the local file made while the folder was left out";
    EXPECT_EQ(back.conflicts + back.deleted + back.excluded, 0);
    EXPECT_EQ(w.localTree(), w.remoteTree());
    EXPECT_TRUE(w.recoveryTree().empty());
}

// The local copy of a folder already synced here goes to the recovery area; the cloud
// keeps it, also when its parent folder is then deleted here.
TEST_F(ExcludedFoldersPass, LeavingOutASyncedFolderMovesTheLocalCopyAsideAndDeletesNothingInTheCloud) {
    PassWorld w(*service, Binding::Writable);
    w.putRemote("A/Big/f.bin", "f");
    w.putRemote("A/g.txt", "g");
    w.pass();
    ASSERT_EQ(w.localTree().at("A/Big/f.bin"), "f");

    w.engine().setExcludedFolders({"A/Big"});
    w.engine().moveLocalCopyAside("A/Big");
    EXPECT_EQ(w.recoveryTree(), (Tree{{"left-out", "/"}, {"left-out/A", "/"}, {"left-out/A/Big", "/"},
                                      {"left-out/A/Big/f.bin", "f"}}));
    EXPECT_FALSE(w.manifestKeys().contains("A/Big/f.bin"));
    const SyncSummary after = w.pass();
    EXPECT_EQ(after.deleted + after.uploaded + after.downloaded + after.conflicts, 0);
    EXPECT_EQ(w.remoteTree().at("A/Big/f.bin"), "f");

    w.removeLocal("A");
    // The folder is empty now, as an unmounted disk would leave it: the user confirms it.
    EXPECT_THROW(w.pass(), BoundFolderChangedError);
    w.engine().confirmRoot();
    const SyncSummary parentGone = w.pass();
    EXPECT_EQ(parentGone.deleted, 1) << "A/g.txt";
    EXPECT_EQ(w.remoteTree(), (Tree{{"A", "/"}, {"A/Big", "/"}, {"A/Big/f.bin", "f"}}));

    w.engine().setExcludedFolders({});
    w.pass();
    EXPECT_EQ(w.localTree(), w.remoteTree());
}

// A folder left out with its local copy in place keeps its baseline while the copy is
// there; once the copy is gone, the baseline goes too, so syncing the folder here again
// downloads it instead of carrying a deletion to the cloud.
TEST_F(ExcludedFoldersPass, ALocalCopyRemovedWhileLeftOutIsDownloadedAgainNotDeletedInTheCloud) {
    PassWorld w(*service, Binding::Writable);
    w.putRemote("P/f.txt", "f");
    w.putRemote("P/h.txt", "h");
    w.pass();
    const SyncManifest before = w.manifest();

    w.engine().setExcludedFolders({"P"});
    w.removeLocal("P/h.txt");
    w.putRemote("P/f.txt", "changed in the cloud");
    const SyncSummary kept = w.pass();
    EXPECT_EQ(linesOf(kept).front(), (std::pair<std::string, std::string>{"P", line(t::excludedHere, t::excludedHereDetail)}));
    const SyncManifest during = w.manifest();
    EXPECT_EQ(during.entries.at("P/f.txt"), before.entries.at("P/f.txt")) << "the local copy is there";
    EXPECT_FALSE(during.entries.contains("P/h.txt")) << "the local copy is gone";
    EXPECT_EQ(w.localTree().at("P/f.txt"), "f");

    w.engine().setExcludedFolders({});
    const SyncSummary back = w.pass();
    EXPECT_EQ(back.deleted + back.conflicts, 0);
    EXPECT_EQ(back.downloaded, 2);
    EXPECT_EQ(w.localTree(), w.remoteTree());
    EXPECT_EQ(w.remoteTree().at("P/h.txt"), "h");
}

// A pass that could stay quiet (nothing changed on either side since a settled pass)
// still looks at both sides once the excluded folders change.
TEST_F(ExcludedFoldersPass, AChangedSelectionIsSeenByThePassThatFollowsWithNothingElseChanged) {
    PassWorld w(*service, Binding::Writable);
    w.putRemote("V/v.bin", "v");
    w.pass();
    w.pass();  // finds both sides in sync: the next may stay quiet
    const PassHints quiet{.localUnchanged = true};
    ASSERT_EQ(linesOf(w.engine().syncOnce(quiet)), Lines{}) << "a quiet pass tells nothing again";

    w.engine().setExcludedFolders({"V"});
    const SyncSummary seen = w.engine().syncOnce(quiet);
    EXPECT_EQ(linesOf(seen), (Lines{{"V", line(t::excludedHere, t::excludedHereDetail)},
                                    {"", line(t::leftOutBySelection, t::pathCount(2))}}));
    w.engine().setExcludedFolders({"V"});
    EXPECT_EQ(w.engine().syncOnce(quiet).excluded, 2) << "the same setting again is no change, but nothing was settled";
}

}  // namespace
