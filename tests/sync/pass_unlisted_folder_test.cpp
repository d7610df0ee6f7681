// A subfolder the scan cannot list is unknown, not empty: nothing below it may read as
// deleted locally and be deleted remotely.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/PassWorld.h"
#include "support/PermissionsBind.h"
#include "sync/local/LocalScan.h"

using namespace zelu;
using namespace zelu::testing;

namespace {

class UnlistedFolder : public PassTest {};

}  // namespace

TEST_F(UnlistedFolder, ScanNamesTheFolderItCouldNotList) {
    ScratchFolder root;
    root.write("locked/a.txt", "a");
    root.write("open/b.txt", "b");
    // Mode 0 hides the folder's entries but not the folder, which its readable parent still lists.
    ASSERT_EQ(::chmod((root / "locked").c_str(), 0), 0);
    std::set<std::string> unlisted;
    LocalSnapshot snapshot;
    {
        PermissionsBind bind;
        snapshot = scanLocalFolder(root.path(), &unlisted);
    }
    ::chmod((root / "locked").c_str(), 0755);
    EXPECT_EQ(unlisted, (std::set<std::string>{"locked"}));
    // The folder itself stays in the snapshot, so a missing locked/a.txt says nothing about the
    // disk unless the unlisted set is read with it.
    EXPECT_TRUE(snapshot.contains("locked"));
    EXPECT_FALSE(snapshot.contains("locked/a.txt"));
    EXPECT_TRUE(snapshot.contains("open/b.txt"));
}

TEST_F(UnlistedFolder, ItsContentsAreNeitherDeletedNorForgotten) {
    PassWorld w(*service, Binding::Writable);
    w.putLocal("locked/a.txt", "a");
    w.putLocal("locked/sub/b.txt", "b");
    w.putLocal("other.txt", "o");
    w.pass();
    const Tree synced = w.remoteTree();
    ASSERT_EQ(synced, w.localTree());

    // This edit gives the blind pass one real piece of work: a download count of 1 shows it went
    // on past the locked folder.
    w.putRemote("other.txt", "changed elsewhere", 1'700'000'000'000'000'000);
    ASSERT_EQ(::chmod((w.root() / "locked").c_str(), 0), 0);
    SyncSummary blind;
    {
        PermissionsBind bind;
        blind = w.pass();
    }
    ::chmod((w.root() / "locked").c_str(), 0755);
    // Both files below locked are in the baseline and absent from the scan, the same picture as
    // two local deletions, yet none is sent.
    EXPECT_EQ(blind.deleted, 0);
    EXPECT_EQ(blind.conflicts, 0);
    EXPECT_EQ(blind.downloaded, 1) << "the rest of the binding still syncs";
    EXPECT_EQ(w.remoteTree().at("locked/sub/b.txt"), "b");
    EXPECT_TRUE(w.recoveryTree().empty());
    EXPECT_EQ(w.manifestKeys().count("locked/a.txt"), 1u) << "the baseline below it is kept";

    // Listed again, the files match the kept baseline, so nothing is left to transfer.
    SyncSummary seeing = w.pass();
    EXPECT_EQ(seeing.conflicts, 0);
    EXPECT_EQ(seeing.uploaded + seeing.downloaded + seeing.deleted, 0);
    EXPECT_EQ(w.localTree(), w.remoteTree());
}
