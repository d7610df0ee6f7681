// Adding, removing and switching bindings through the controller, with the chooser
// answering from a script; every change lands in the real settings file.
#include "support/ControllerFixture.h"

#include "app/AppTexts.h"

using namespace zelu;
using namespace zelu::testing;

namespace {

class FoldersTest : public ControllerFixture {
protected:
    DesktopViewModel& startPaired() {
        storeToken();
        DesktopViewModel& m = start();
        EXPECT_TRUE(waitFor(m, &DesktopViewModel::sharesRefreshFinished));
        return m;
    }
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
    m.addSyncFolder(home.makeFolder("Docs"));
    EXPECT_TRUE(m.syncFolders().empty());
}

TEST_F(FoldersTest, ACancelledChooserChangesNothing) {
    DesktopViewModel& m = startPaired();
    const QString status = m.status();
    choose(m, "");
    EXPECT_EQ(chooser->calls, 1);
    EXPECT_EQ(chooser->lastTitle, texts::chooserTitle);
    EXPECT_EQ(chooser->lastMessage, texts::chooserMessage);
    EXPECT_TRUE(m.syncFolders().empty());
    EXPECT_EQ(m.status(), status);
    EXPECT_EQ(m.errorMessage(), "");
    EXPECT_FALSE(storedSetting("syncFolders").isValid());
}

TEST_F(FoldersTest, AddRefuseSwitchAndRemove) {
    DesktopViewModel& m = startPaired();
    QSignalSpy hasFolder(&m, &DesktopViewModel::hasFolderChanged);
    m.setRemotePathInput("\\Photos\\2024\\");
    choose(m, home.makeFolder("Pics") + "/./sub/..");
    ASSERT_EQ(m.syncFolders().size(), 1u);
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
    choose(m, home.makeFolder("Pics/Inner"));
    EXPECT_EQ(m.errorMessage(), texts::localOverlap);
    m.setRemotePathInput("Photos");
    choose(m, home.makeFolder("Pics2"));
    EXPECT_EQ(m.errorMessage(), texts::remoteOverlap);
    EXPECT_EQ(m.syncFolders().size(), 1u);
    EXPECT_EQ(m.status(), texts::folderAdded);

    // A success clears the message.
    m.setRemotePathInput("Documents");
    choose(m, home.makeFolder("Pics2"));
    EXPECT_EQ(m.errorMessage(), "");
    ASSERT_EQ(m.syncFolders().size(), 2u);

    m.setFolderEnabled(QString::fromStdString(added.id), false);
    m.setFolderEnabled(QString::fromStdString(m.syncFolders()[1].id), false);
    EXPECT_FALSE(m.hasFolder());
    EXPECT_FALSE(storedBindings()[0].isEnabled);
    EXPECT_FALSE(storedBindings()[1].isEnabled);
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
    m.setRemotePathInput("x");
    choose(m, home.makeFolder("Plan"));
    EXPECT_EQ(m.errorMessage(), texts::sharedFileNeedsEmptyPath);
    m.setRemotePathInput("");
    choose(m, home.makeFolder("Plan"));
    ASSERT_EQ(m.syncFolders().size(), 1u);
    EXPECT_EQ(m.syncFolders()[0].shareID, fileShare);
    EXPECT_FALSE(m.syncFolders()[0].remotePath);

    m.setSelectedShareID(QString::fromStdString(folderShare));
    m.setRemotePathInput("Docs");
    choose(m, home.makeFolder("Team"));
    ASSERT_EQ(m.syncFolders().size(), 2u);
    const SyncFolderConfig& team = m.syncFolders()[1];
    EXPECT_EQ(team.remoteName, "Team (bob) / Docs");
    EXPECT_EQ(team.permission, "comment");
    EXPECT_FALSE(team.canWrite());
}

TEST_F(FoldersTest, ChangesWhileSyncingRestartTheLoop) {
    storeBindings({myDriveBinding("Docs", "Docs")});
    DesktopViewModel& m = startPaired();
    m.startSync();
    QStringList statuses;
    QObject::connect(&m, &DesktopViewModel::statusChanged, [&] { statuses << m.status(); });
    m.setRemotePathInput("Photos");
    choose(m, home.makeFolder("Pics"));
    EXPECT_EQ(statuses.mid(0, 3), (QStringList{texts::folderAdded, texts::syncStopped, texts::autoSyncOn}));
    EXPECT_TRUE(m.isSyncing());
}
