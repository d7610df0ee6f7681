// Start-up with and without a stored token, the account check, the share list with its
// permission updates and the fall-back of the target choice, against the stand-in.
#include "support/ControllerFixture.h"

#include <QFile>
#include <QTest>

#include "app/AppTexts.h"

using namespace zelu;
using namespace zelu::testing;

namespace {

class AccountTest : public ControllerFixture {
protected:
    // Returns once the share refresh that start-up begins with a stored token has finished, so
    // tests call storeToken first. An ASSERT in a helper ends the helper, not the test that called
    // it.
    void startAndSettle(ControllerOptions options = fastOptions()) {
        DesktopViewModel& m = start(options);
        ASSERT_TRUE(waitFor(m, &DesktopViewModel::sharesRefreshFinished));
    }
    void refreshSharesAndWait() {
        // The spy is set up before the call so that a signal sent from inside refreshShares is
        // counted too. QSignalSpy::wait looks just for new signals, hence the count check first:
        // without it, a refresh that ends at once would wait 30 seconds and fail.
        QSignalSpy done(model.get(), &DesktopViewModel::sharesRefreshFinished);
        model->refreshShares();
        ASSERT_TRUE(done.count() > 0 || done.wait(30000));
    }
    // Account ID of the user who owns the shares; filled by the tests that need one.
    std::string bob;
};

}  // namespace

TEST_F(AccountTest, StartWithoutATokenMakesNoServiceCall) {
    DesktopViewModel& m = start();
    EXPECT_FALSE(m.isPaired());
    EXPECT_EQ(m.status(), texts::connectFirstStatus);
    EXPECT_EQ(m.lastSync(), texts::noSyncYet);
    EXPECT_EQ(m.selectedShareID(), "my_drive");
    EXPECT_EQ(m.deviceName(), "test-host");
    EXPECT_EQ(m.serverURL(), QString::fromStdString(svc->baseURL()));
    QTest::qWait(300);  // anything started in the background would have gone out by now
    EXPECT_TRUE(svc->requestLog().empty());
}

// Uses the bare start so that the state before the reply can be seen: the stored token already
// gives the paired status, while the account name stays empty until the check has come back.
TEST_F(AccountTest, StartWithATokenChecksTheAccount) {
    storeToken();
    svc->putFile(alice, "a.bin", std::string(1500, 'x'), 1'700'000'000'000'000'000);
    DesktopViewModel& m = start();
    EXPECT_TRUE(m.isPaired());
    EXPECT_EQ(m.status(), texts::pairedAtStartup);
    EXPECT_EQ(m.accountName(), "");
    ASSERT_TRUE(waitFor(m, &DesktopViewModel::sharesRefreshFinished));
    EXPECT_EQ(m.accountName(), "alice");
    // The one file holds 1500 bytes, shown with decimal units: 1500 / 1000 = 1.5 kB used.
    EXPECT_EQ(m.quotaText(), QString::fromUtf8("1.5 kB از 2 MB"));
    EXPECT_EQ(m.status(), texts::pairedAtStartup);  // a good check leaves the texts alone
    EXPECT_EQ(m.errorMessage(), "");
    EXPECT_EQ(requests("GET", "/api/desktop/v1/me").size(), 1u);
    EXPECT_EQ(requests("GET", "/api/desktop/v1/shares").size(), 1u);
}

TEST_F(AccountTest, ARevokedTokenUnpairsButStaysStored) {
    // Revoked on the service before the model starts, so the keyring still holds a token that the
    // start-up check finds refused.
    const DeviceToken device = storeToken();
    directClient(device.token).revokeDevice(device.deviceID);
    DesktopViewModel& m = start();
    ASSERT_TRUE(waitFor(m, &DesktopViewModel::sharesRefreshFinished));
    EXPECT_FALSE(m.isPaired());
    EXPECT_EQ(m.status(), texts::tokenInvalid);
    EXPECT_FALSE(m.errorMessage().isEmpty());
    EXPECT_EQ(keyringToken(), device.token);
    EXPECT_TRUE(m.shares().empty());
    EXPECT_TRUE(requests("GET", "/api/desktop/v1/shares").empty());  // not paired: no call
}

TEST_F(AccountTest, SharePermissionChangeUpdatesBindingsAndRestartsSync) {
    bob = svc->createUser("bob", 1'000'000);
    svc->makeFolder(bob, "Team");
    const std::string share = svc->createShare(bob, "Team", alice, "comment");
    storeToken();
    const SyncFolderConfig team = shareBinding("Team", share, "comment", "Team (bob)");
    // This ID matches no share on the service, so the refresh has nothing to update this binding
    // from.
    const SyncFolderConfig gone = shareBinding("Gone", "no-such-share", "view", "Gone (bob)");
    storeBindings({team, gone});
    QFile local(QString::fromStdString(team.localPath) + "/mine.txt");
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write("from alice");
    local.close();

    // A long pause: only a restarted loop runs another cycle soon.
    ControllerOptions options = fastOptions();
    options.syncPause = std::chrono::minutes(10);
    startAndSettle(options);
    DesktopViewModel& m = *model;
    ASSERT_EQ(m.shares().size(), 1u);
    EXPECT_EQ(m.shares()[0].permission, "comment");
    m.startSync();
    ASSERT_TRUE(waitFor(m, &DesktopViewModel::cycleFinished));
    EXPECT_FALSE(svc->item(bob, "Team/mine.txt"));  // read-only: nothing goes up

    svc->setSharePermission(share, "write");
    refreshSharesAndWait();
    EXPECT_EQ(m.syncFolders()[0].permission, "write");
    EXPECT_EQ(m.syncFolders()[1], gone);  // its share is not listed: left as it was
    // The new permission is written to the stored bindings as well, not just held in memory.
    EXPECT_EQ(storedBindings(), m.syncFolders());
    EXPECT_TRUE(m.isSyncing());
    // The loop restarted at once, with the engine built again with write access.
    ASSERT_TRUE(waitUntil([&] { return svc->item(bob, "Team/mine.txt").has_value(); }));
    EXPECT_EQ(svc->readFile(bob, "Team/mine.txt"), "from alice");
}

TEST_F(AccountTest, TargetChoiceFallsBackWhenItsShareDisappears) {
    bob = svc->createUser("bob", 1'000'000);
    svc->makeFolder(bob, "Team");
    const std::string share = svc->createShare(bob, "Team", alice, "write");
    storeToken();
    startAndSettle();
    DesktopViewModel& m = *model;
    m.setSelectedShareID(QString::fromStdString(share));
    refreshSharesAndWait();
    // A refresh by itself must not move the choice: the share is still listed, so its ID stays.
    // After the removal below the list is empty and the choice goes to my_drive.
    EXPECT_EQ(m.selectedShareID(), QString::fromStdString(share));
    svc->removeShare(share);
    refreshSharesAndWait();
    EXPECT_TRUE(m.shares().empty());
    EXPECT_EQ(m.selectedShareID(), "my_drive");
}

TEST_F(AccountTest, FailedShareListKeepsTheOldOne) {
    bob = svc->createUser("bob", 1'000'000);
    svc->makeFolder(bob, "Team");
    svc->createShare(bob, "Team", alice, "write");
    storeToken();
    startAndSettle();
    DesktopViewModel& m = *model;
    ASSERT_EQ(m.shares().size(), 1u);
    // One fault for the next share request: the first refresh below gets the 503, the second goes
    // through. The reply's detail, "busy", becomes the end of the error message.
    svc->injectFault(FaultSpec{.method = "GET", .pathRegex = "/api/desktop/v1/shares", .nth = 1, .count = 1,
                               .kind = FaultKind::Status, .status = 503, .body = R"({"detail":"busy"})"});
    refreshSharesAndWait();
    EXPECT_EQ(m.errorMessage(), texts::sharesFetchFailedPrefix + "busy");
    EXPECT_EQ(m.shares().size(), 1u);
    refreshSharesAndWait();
    EXPECT_EQ(m.errorMessage(), texts::sharesFetchFailedPrefix + "busy");  // success does not clear it
}

TEST_F(AccountTest, SharesWhileUnpairedAreEmptiedWithoutACall) {
    bob = svc->createUser("bob", 1'000'000);
    svc->makeFolder(bob, "Team");
    svc->createShare(bob, "Team", alice, "write");
    storeToken();
    startAndSettle();
    DesktopViewModel& m = *model;
    ASSERT_EQ(m.shares().size(), 1u);
    m.disconnect();
    ASSERT_TRUE(waitFor(m, &DesktopViewModel::disconnectFinished));
    // Drops the requests made by start-up and by the disconnect, so that an empty log at the end
    // speaks for the refresh alone.
    svc->clearRequestLog();
    refreshSharesAndWait();
    EXPECT_TRUE(m.shares().empty());
    EXPECT_TRUE(svc->requestLog().empty());
}

TEST_F(AccountTest, ServerAddressIsTrimmedAndStored) {
    DesktopViewModel& m = start();
    // Spaces at the front, and a space and newline at the end, must go, while the path after the
    // host stays.
    m.setServerURL(QString::fromUtf8("  https://drive.example/base \n"));
    m.saveServer();
    EXPECT_EQ(m.serverURL(), "https://drive.example/base");
    EXPECT_EQ(storedSetting("serverURL").toString(), "https://drive.example/base");
}
