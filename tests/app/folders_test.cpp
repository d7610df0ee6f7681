// Adding, removing and switching bindings through the controller, with the chooser
// answering from a script; every change lands in the real settings file. And bindings
// whose passes wait for the user (a replaced folder, held deletions), settled as the
// binding's row settles them.
#include "support/ControllerFixture.h"

#include <filesystem>
#include <fstream>
#include <set>

#include <QFile>
#include <QFileInfo>

#include "app/AppTexts.h"
#include "app/PassNotices.h"
#include "sync/records/SyncTexts.h"

using namespace zelu;
using namespace zelu::testing;

namespace {

// Checks how folder bindings are added, refused, switched, left out and removed, and how a binding
// that waits for a decision is released. State such as the token, bindings and settings is stored
// before the controller starts; startPaired then returns once the first share refresh is over, and
// the test acts on the view model. Outcomes are compared in the view model's own lists and
// messages and in the settings read back from storage. WaitingBindingsTest adds real sync cycles
// on top, so it also compares the local folder with the service's files.
class FoldersTest : public ControllerFixture {
protected:
    // The token goes in before start() so that the controller comes up paired, and waiting for the
    // refresh means shares() is filled when a test reads it. EXPECT_TRUE is needed here:
    // ASSERT_TRUE returns void and would not compile in a function that returns a reference.
    DesktopViewModel& startPaired() {
        storeToken();
        DesktopViewModel& m = start();
        EXPECT_TRUE(waitFor(m, &DesktopViewModel::sharesRefreshFinished));
        return m;
    }
    // The answer must be queued before chooseFolder() asks for it. Callers check the result on the
    // next line, so the whole add has to finish within this call.
    void choose(DesktopViewModel& m, const QString& answer) {
        chooser->answers.push_back(answer);
        m.chooseFolder();
    }
};

}  // namespace

TEST_F(FoldersTest, NothingIsChosenWhileUnpaired) {
    DesktopViewModel& m = start();
    m.chooseFolder();
    EXPECT_EQ(m.errorMessage(), texts::connectDeviceFirst);
    EXPECT_EQ(chooser->calls, 0);
    // The direct route, without the chooser, is refused as well. The folder exists, so the missing
    // pairing is what stands in the way.
    m.addSyncFolder(home.makeFolder("Docs"));
    EXPECT_TRUE(m.syncFolders().empty());
}

TEST_F(FoldersTest, ACancelledChooserChangesNothing) {
    DesktopViewModel& m = startPaired();
    const QString status = m.status();
    // An empty answer stands for a cancelled dialog.
    choose(m, "");
    EXPECT_EQ(chooser->calls, 1);
    EXPECT_EQ(chooser->lastTitle, texts::chooserTitle);
    EXPECT_EQ(chooser->lastMessage, texts::chooserMessage);
    EXPECT_TRUE(m.syncFolders().empty());
    EXPECT_EQ(m.status(), status);
    EXPECT_EQ(m.errorMessage(), "");
    // An invalid value means the key was never written, not even as an empty list.
    EXPECT_FALSE(storedSetting("syncFolders").isValid());
}

TEST_F(FoldersTest, AddRefuseSwitchAndRemove) {
    DesktopViewModel& m = startPaired();
    QSignalSpy hasFolder(&m, &DesktopViewModel::hasFolderChanged);
    // Backslashes count as separators and the outer ones are dropped, so this input becomes
    // Photos/2024 in the stored binding.
    m.setRemotePathInput("\\Photos\\2024\\");
    // The local path is reduced as well: Pics/./sub/.. ends up as Pics. The folder sub is never
    // created, so the reduction must not depend on it existing.
    choose(m, home.makeFolder("Pics") + "/./sub/..");
    ASSERT_EQ(m.syncFolders().size(), 1u);
    // A copy, not a reference: the list grows and shrinks below while this id is still needed.
    const SyncFolderConfig added = m.syncFolders()[0];
    EXPECT_EQ(added.localPath, (home.path() + "/Pics").toStdString());
    EXPECT_EQ(added.remoteName, "My Drive / Photos/2024");
    EXPECT_EQ(added.remotePath, "Photos/2024");
    EXPECT_EQ(added.permission, "manage");
    EXPECT_FALSE(added.shareID);
    EXPECT_EQ(m.status(), texts::folderAdded);
    EXPECT_EQ(m.remotePathInput(), "\\Photos\\2024\\");  // inputs are kept
    EXPECT_EQ(storedBindings(), m.syncFolders());
    EXPECT_TRUE(m.hasFolder());
    EXPECT_EQ(hasFolder.size(), 1);

    // Refusals only set the message.
    m.setRemotePathInput("Other");
    // Inner lies inside the bound Pics, while the remote path Other is free, so only the local
    // rule can refuse this.
    choose(m, home.makeFolder("Pics/Inner"));
    EXPECT_EQ(m.errorMessage(), texts::localOverlap);
    // Now the other way round: Photos is the parent of the bound Photos/2024, and the local folder
    // is free.
    m.setRemotePathInput("Photos");
    choose(m, home.makeFolder("Pics2"));
    EXPECT_EQ(m.errorMessage(), texts::remoteOverlap);
    EXPECT_EQ(m.syncFolders().size(), 1u);
    EXPECT_EQ(m.status(), texts::folderAdded);

    // A success clears the message.
    m.setRemotePathInput("Documents");
    // Pics2 begins with the letters of Pics and is still accepted, so overlap is judged by whole
    // path components and not by text prefix.
    choose(m, home.makeFolder("Pics2"));
    EXPECT_EQ(m.errorMessage(), "");
    ASSERT_EQ(m.syncFolders().size(), 2u);

    // hasFolder() needs at least one enabled binding. With both switched off it turns false
    // although two bindings remain in the list.
    m.setFolderEnabled(QString::fromStdString(added.id), false);
    m.setFolderEnabled(QString::fromStdString(m.syncFolders()[1].id), false);
    EXPECT_FALSE(m.hasFolder());
    EXPECT_FALSE(storedBindings()[0].isEnabled);
    EXPECT_FALSE(storedBindings()[1].isEnabled);
    // An unknown id is ignored and must not switch on some other binding.
    m.setFolderEnabled("no-such-id", true);
    EXPECT_FALSE(m.hasFolder());

    m.removeSyncFolder(QString::fromStdString(added.id));
    ASSERT_EQ(m.syncFolders().size(), 1u);
    EXPECT_EQ(m.syncFolders()[0].remoteName, "My Drive / Documents");
    EXPECT_EQ(storedBindings(), m.syncFolders());
}

TEST_F(FoldersTest, BindingAShareAndASharedFile) {
    const std::string bob = svc->createUser("bob", 1'000'000);
    svc->makeFolder(bob, "Team");
    svc->putFile(bob, "plan.txt", "plan", 1'700'000'000'000'000'000);
    const std::string folderShare = svc->createShare(bob, "Team", alice, "comment");
    const std::string fileShare = svc->createShare(bob, "plan.txt", alice, "write");
    DesktopViewModel& m = startPaired();
    ASSERT_EQ(m.shares().size(), 2u);

    m.setSelectedShareID(QString::fromStdString(fileShare));
    // A shared file has nothing below it, so a remote path is refused. The same local folder works
    // on the next try, which shows that the refusal left no binding behind.
    m.setRemotePathInput("x");
    choose(m, home.makeFolder("Plan"));
    EXPECT_EQ(m.errorMessage(), texts::sharedFileNeedsEmptyPath);
    m.setRemotePathInput("");
    choose(m, home.makeFolder("Plan"));
    ASSERT_EQ(m.syncFolders().size(), 1u);
    EXPECT_EQ(m.syncFolders()[0].shareID, fileShare);
    // An empty path is stored as no value, not as an empty string.
    EXPECT_FALSE(m.syncFolders()[0].remotePath);

    m.setSelectedShareID(QString::fromStdString(folderShare));
    m.setRemotePathInput("Docs");
    choose(m, home.makeFolder("Team"));
    ASSERT_EQ(m.syncFolders().size(), 2u);
    const SyncFolderConfig& team = m.syncFolders()[1];
    // The name is put together from the share, its owner and the path below it. The permission is
    // taken over from the share, and comment does not allow writing.
    EXPECT_EQ(team.remoteName, "Team (bob) / Docs");
    EXPECT_EQ(team.permission, "comment");
    EXPECT_FALSE(team.canWrite());
}

TEST_F(FoldersTest, ChangesWhileSyncingRestartTheLoop) {
    storeBindings({myDriveBinding("Docs", "Docs")});
    DesktopViewModel& m = startPaired();
    m.startSync();
    QStringList statuses;
    // Connected after startSync(), so the statuses of that first start are not in the list.
    QObject::connect(&m, &DesktopViewModel::statusChanged, [&] { statuses << m.status(); });
    m.setRemotePathInput("Photos");
    choose(m, home.makeFolder("Pics"));
    // The add is reported first, then the loop stops and starts again. Only the first three
    // entries are compared because the restarted loop may report more.
    EXPECT_EQ(statuses.mid(0, 3), (QStringList{texts::folderAdded, texts::syncStopped, texts::autoSyncOn}));
    EXPECT_TRUE(m.isSyncing());
}

// Remote folders left out of this computer: stored with the binding, a local copy moved
// to the recovery area only when the caller confirms, nothing else on disk touched.
TEST_F(FoldersTest, RemoteFoldersAreLeftOutAndSyncedAgain) {
    const QString local = home.makeFolder("Docs");
    storeBindings({myDriveBinding("Docs", "Docs")});
    DesktopViewModel& m = startPaired();
    const QString id = QString::fromStdString(m.syncFolders()[0].id);
    home.makeFolder("Docs/Videos/2024");
    QFile video(local + "/Videos/2024/v.bin");
    ASSERT_TRUE(video.open(QIODevice::WriteOnly));
    video.write("v");
    video.close();

    EXPECT_TRUE(m.hasLocalCopy(id, "Videos"));
    EXPECT_FALSE(m.hasLocalCopy(id, "Music"));
    // Without the confirmation the call must change neither the binding nor the disk; the next
    // lines check both.
    EXPECT_FALSE(m.excludeRemoteFolder(id, "Videos", /*moveLocalCopy=*/false));
    EXPECT_EQ(m.errorMessage(), texts::localCopyNeedsConfirmation("Videos"));
    EXPECT_TRUE(m.syncFolders()[0].excludedFolders.empty());
    EXPECT_TRUE(QFileInfo::exists(local + "/Videos/2024/v.bin"));

    // Empty, root only, a step upwards, a dot component and a doubled separator. The move is
    // confirmed in each call, so a missing confirmation cannot be the reason for the refusal.
    for (const char* bad : {"", "/", "../Other", "a/./b", "a//b"}) {
        EXPECT_FALSE(m.excludeRemoteFolder(id, bad, true)) << bad;
        EXPECT_EQ(m.errorMessage(), texts::invalidExcludedFolder);
    }

    // The trailing slash is dropped before storing, giving Music. No local copy exists, so no
    // confirmation is needed.
    ASSERT_TRUE(m.excludeRemoteFolder(id, "Music/", false)) << m.errorMessage().toStdString();
    ASSERT_TRUE(m.excludeRemoteFolder(id, "Videos/2024", true)) << m.errorMessage().toStdString();
    EXPECT_FALSE(QFileInfo::exists(local + "/Videos/2024"));
    EXPECT_TRUE(QFileInfo(local + "/Videos").isDir()) << "only the folder left out moves";
    EXPECT_FALSE(m.excludeRemoteFolder(id, "Videos", false)) << "an empty local copy is asked about too";
    ASSERT_TRUE(m.excludeRemoteFolder(id, "Videos", true));
    EXPECT_FALSE(QFileInfo::exists(local + "/Videos"));
    EXPECT_EQ(m.syncFolders()[0].excludedFolders, (std::vector<std::string>{"Music", "Videos"}))
        << "a folder left out takes the place of those below it";
    EXPECT_EQ(m.status(), texts::folderExcluded);
    // Looks at the raw stored text, so a change of the key name or of the list's form shows up
    // here.
    const QByteArray stored = storedSetting("syncFolders").toByteArray();
    EXPECT_TRUE(stored.contains(R"("excludedFolders":["Music","Videos"])")) << stored.toStdString();

    // Only an entry of the list itself can be taken back. Videos/2024 is covered by Videos but is
    // no longer an entry of its own.
    EXPECT_FALSE(m.includeRemoteFolder(id, "Videos/2024"));
    EXPECT_EQ(m.errorMessage(), texts::notExcluded("Videos/2024"));
    // The leading slash is dropped before the lookup, so this matches the entry Videos.
    ASSERT_TRUE(m.includeRemoteFolder(id, "/Videos"));
    EXPECT_EQ(m.syncFolders()[0].excludedFolders, std::vector<std::string>{"Music"});
    EXPECT_EQ(m.status(), texts::folderIncluded);
}

namespace {

// Bound folders whose passes wait for the user, driven through the controller as the
// binding's row drives it.
class WaitingBindingsTest : public FoldersTest {
protected:
    // The base set-up has to run first, and the binding has to be stored before a test starts the
    // controller.
    void SetUp() override {
        FoldersTest::SetUp();
        storeBindings({myDriveBinding("Docs", "Docs")});
    }
    // The spy exists before syncNow() so that a quick finish is not missed. A failed ASSERT leaves
    // only this helper; the calling test runs on.
    void cycle(DesktopViewModel& m) {
        QSignalSpy done(&m, &DesktopViewModel::cycleFinished);
        m.syncNow();
        ASSERT_TRUE(done.wait(30000));
    }
    std::size_t remoteFiles() { return svc->list(alice, "Docs").size(); }
    // Returns null when the first binding waits for nothing. The pointer leads into the
    // controller's own map, so ask again after each cycle or decision instead of keeping it.
    const BindingAttention* waiting(DesktopViewModel& m) {
        const auto found = m.bindingAttention().find(m.syncFolders().at(0).id);
        return found == m.bindingAttention().end() ? nullptr : &found->second;
    }
    std::filesystem::path local(DesktopViewModel& m) { return m.syncFolders().at(0).localPath; }
};

}  // namespace

// The threshold is the settings': 15 of 20 files deleted here are held at a minimum of 10.
TEST_F(WaitingBindingsTest, AMassDeletionWaitsOnTheRowWithANoticeUntilLetThrough) {
    storeSetting("massDeletionMinimumFiles", 10);
    for (int i = 0; i < 20; ++i) svc->putFile(alice, "Docs/" + std::to_string(i) + ".txt", "x", 1'700'000'000'000'000'000);
    DesktopViewModel& m = startPaired();
    // The first cycle brings all 20 files down. Without it, files missing locally would be files
    // not yet fetched and not deletions.
    cycle(m);
    for (int i = 0; i < 15; ++i) std::filesystem::remove(local(m) / (std::to_string(i) + ".txt"));
    QSignalSpy notices(&m, &DesktopViewModel::passNotice);

    cycle(m);
    ASSERT_NE(waiting(m), nullptr);
    EXPECT_EQ(waiting(m)->kind, BindingAttention::Kind::DeletionsHeld);
    EXPECT_EQ(waiting(m)->count, 15);
    EXPECT_EQ(waiting(m)->message, QString::fromStdString(texts::deletionsHeldDetail(15, 20)));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].value<PassNotice>().kind, PassNotice::Kind::Held);
    EXPECT_EQ(remoteFiles(), 20u);
    // Another cycle neither lets the deletions through nor repeats the notice.
    cycle(m);
    EXPECT_EQ(notices.size(), 1) << "told once while the same deletions wait";
    EXPECT_EQ(remoteFiles(), 20u);

    // Allowing clears the row at once, but the files go only with the next cycle: 20 - 15 leaves
    // 5.
    m.allowHeldDeletions(QString::fromStdString(m.syncFolders()[0].id));
    EXPECT_EQ(m.status(), texts::heldDeletionsAllowed(QStringLiteral("My Drive / Docs")));
    EXPECT_EQ(waiting(m), nullptr);
    cycle(m);
    EXPECT_EQ(remoteFiles(), 5u);
    EXPECT_EQ(waiting(m), nullptr);
}

TEST_F(WaitingBindingsTest, AReplacedFolderWaitsOnTheRowUntilConfirmed) {
    svc->putFile(alice, "Docs/old.txt", "old", 1'700'000'000'000'000'000);
    DesktopViewModel& m = startPaired();
    cycle(m);
    const std::filesystem::path folder = local(m);
    // The path stays the same but a different directory now stands there, holding new.txt and
    // lacking old.txt.
    std::filesystem::rename(folder, folder.string() + ".away");
    std::filesystem::create_directory(folder);
    std::ofstream(folder / "new.txt") << "new";

    cycle(m);
    ASSERT_NE(waiting(m), nullptr);
    EXPECT_EQ(waiting(m)->kind, BindingAttention::Kind::FolderChanged);
    EXPECT_EQ(waiting(m)->message, QString::fromStdString(texts::boundFolderReplaced(folder.string())));
    // While the binding waits nothing moves in either direction: old.txt is not deleted at the
    // service and new.txt is not uploaded.
    EXPECT_EQ(remoteFiles(), 1u);
    EXPECT_EQ(svc->readFile(alice, "Docs/old.txt"), "old");

    m.confirmBindingFolder(QString::fromStdString(m.syncFolders()[0].id));
    EXPECT_EQ(m.status(), texts::folderConfirmed(QStringLiteral("My Drive / Docs")));
    // Once confirmed, the new folder's contents count as the user's own changes, so old.txt is
    // deleted remotely and new.txt goes up.
    cycle(m);
    EXPECT_EQ(waiting(m), nullptr);
    std::set<std::string> remote;
    for (const auto& item : svc->list(alice, "Docs")) remote.insert(item.path);
    EXPECT_EQ(remote, std::set<std::string>{"new.txt"});
}
