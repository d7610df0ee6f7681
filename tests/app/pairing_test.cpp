// Device pairing and disconnect against the stand-in service, approved through its
// admin interface as the user would in the browser; the token lands in the real keyring.
#include "support/ControllerFixture.h"

#include <QTest>

#include "app/AppTexts.h"
#include "service/ServiceTexts.h"

using namespace zelu;
using namespace zelu::testing;

namespace {

// Runs the pairing from the start request through the approval link and the polling to a stored
// token, and then the way back through disconnect. The work goes on after beginPairing() returns,
// so tests wait for a code, a status or pairingFinished before they check anything. Injected
// faults replace single service replies or hold them back, and the request log shows what was
// really sent. Cancelling is tried both in the pause between polls and during a request, because
// the two end differently.
class PairingTest : public ControllerFixture {
protected:
    // Replies the stand-in gives instead of the real pairing status, `count` times.
    void fakePollReplies(const std::string& body, int count) {
        svc->injectFault(FaultSpec{.method = "GET", .pathRegex = "/api/desktop/v1/pair/", .nth = 1, .count = count,
                                   .kind = FaultKind::Status, .status = 200, .body = body});
    }
    // The link is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
    // The code is fixed, which lets a test compare it.
    void fakePairStart(const std::string& verificationURL) {
        svc->injectFault(FaultSpec{.method = "POST", .pathRegex = "/api/desktop/v1/pair/start", .nth = 1, .count = 1,
                                   .kind = FaultKind::Status, .status = 200,
                                   .body = R"({"pairing_id":"p-1","user_code":"WXYZ-1234","verification_url":")" +
                                           verificationURL + R"(","expires_in":600})"});
    }
    // The path pattern also fits pair/start, but that request is a POST, so GET leaves only the
    // status polls.
    std::size_t polls() { return requests("GET", "/api/desktop/v1/pair/").size(); }
};

}  // namespace

TEST_F(PairingTest, ApprovalStoresTheTokenAndBringsTheAccountIn) {
    const std::string bob = svc->createUser("bob", 1'000'000);
    svc->makeFolder(bob, "Team");
    svc->createShare(bob, "Team", alice, "write");
    storeBindings({myDriveBinding("Docs", "Docs")});
    DesktopViewModel& m = start();
    m.setServerURL("  " + m.serverURL() + " \n");

    m.beginPairing();
    EXPECT_EQ(m.serverURL(), QString::fromStdString(svc->baseURL()));  // trimmed first
    // The code arrives with the reply to the start request, so it is not there yet when
    // beginPairing() returns.
    ASSERT_TRUE(waitUntil([&] { return !m.pairingCode().isEmpty(); }));
    ASSERT_EQ(browser->opened.size(), 1u);
    EXPECT_EQ(browser->opened[0].toString().toStdString(),
              svc->baseURL() + "pair/approve?code=" + m.pairingCode().toStdString());
    EXPECT_EQ(m.status(), texts::approvalLinkOpened);
    EXPECT_FALSE(m.isPaired());
    ASSERT_TRUE(waitUntil([&] { return polls() >= 3; }));  // pending replies keep it polling

    // Created before the approval so that the signal cannot be missed.
    QSignalSpy finished(&m, &DesktopViewModel::pairingFinished);
    svc->approvePairing(m.pairingCode().toStdString(), alice);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(m.isPaired());
    EXPECT_EQ(m.pairingCode(), "");
    EXPECT_EQ(m.errorMessage(), "");
    EXPECT_EQ(m.accountName(), "alice");
    EXPECT_FALSE(m.quotaText().isEmpty());
    ASSERT_EQ(m.shares().size(), 1u);
    EXPECT_EQ(m.shares()[0].name, "Team");
    EXPECT_TRUE(m.isSyncing());  // a binding is enabled
    ASSERT_TRUE(keyringToken());
    // The stored token is the one the service issued for this device.
    EXPECT_EQ(directClient(keyringToken()).me().device_name, "test-host");
    const auto start = requests("POST", "/api/desktop/v1/pair/start");
    ASSERT_EQ(start.size(), 1u);
    // Compares the whole body: the device name is the only thing sent.
    EXPECT_EQ(start[0].body, nlohmann::json({{"device_name", "test-host"}}));
}

TEST_F(PairingTest, ApprovedWithoutATokenKeepsPolling) {
    DesktopViewModel& m = start();
    // The first three polls say approved but bring no token. That must not end the pairing, so the
    // real reply can come with the fourth poll at the earliest.
    fakePollReplies(R"({"status":"approved"})", 3);
    m.beginPairing();
    ASSERT_TRUE(waitUntil([&] { return !m.pairingCode().isEmpty(); }));
    svc->approvePairing(m.pairingCode().toStdString(), alice);
    ASSERT_TRUE(waitFor(m, &DesktopViewModel::pairingFinished));
    EXPECT_TRUE(m.isPaired());
    EXPECT_GE(polls(), 4u);
    EXPECT_FALSE(m.isSyncing());  // no binding enabled
}

TEST_F(PairingTest, EndingsOfAFailedPairing) {
    struct Case {
        const char* name;
        std::string pollReply;
        int maxPolls;
        QString error;
    } cases[] = {
        {"approval already used", R"({"status":"completed"})", 180, texts::approvalAlreadyUsed},
        {"no approval in time", "", 5, texts::pairingTimedOut},
        {"status reply that is not a record", R"({"nope":1})", 180, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service is shared by all the cases. Old faults would change the next case's replies,
        // and old log entries would spoil the exact poll count.
        svc->clearFaults();
        svc->clearRequestLog();
        ControllerOptions options = fastOptions();
        options.maxPairingPolls = c.maxPolls;
        DesktopViewModel& m = start(options);
        // With no reply given, the service's own pending answer stands, and the pairing runs into
        // its poll limit.
        if (!c.pollReply.empty()) fakePollReplies(c.pollReply, 0);
        m.beginPairing();
        ASSERT_TRUE(waitFor(m, &DesktopViewModel::pairingFinished));
        if (!c.error.isEmpty()) {
            EXPECT_EQ(m.errorMessage(), c.error);
        } else {
            // The text comes from reading the bad reply and is not fixed here; it only has to be
            // there.
            EXPECT_FALSE(m.errorMessage().isEmpty());
        }
        EXPECT_EQ(m.status(), texts::pairingFailed);
        EXPECT_FALSE(m.pairingCode().isEmpty());  // the code stays shown
        EXPECT_FALSE(m.isPaired());
        EXPECT_FALSE(keyringToken());
        if (c.maxPolls == 5) {
            // The limit is exact: five polls allowed, five sent.
            EXPECT_EQ(polls(), 5u);
        }
        stop();
    }
}

TEST_F(PairingTest, ApprovalLinksThatAreNotOpened) {
    // A malformed address, a local file, a script and a path without a host. None of them may
    // reach the browser.
    for (const std::string link : {"ht tp://x", "file:///etc/passwd", "javascript:alert(1)", "/pair/approve"}) {
        SCOPED_TRACE(link);
        DesktopViewModel& m = start();
        fakePairStart(link);
        m.beginPairing();
        ASSERT_TRUE(waitFor(m, &DesktopViewModel::pairingFinished));
        EXPECT_TRUE(browser->opened.empty());
        EXPECT_EQ(m.errorMessage(), texts::invalidVerificationLink);
        EXPECT_EQ(m.status(), texts::pairingFailed);
        // The start reply was accepted before its link was refused, so the code is already shown
        // and stays.
        EXPECT_EQ(m.pairingCode(), "WXYZ-1234");
        stop();
    }
}

TEST_F(PairingTest, UnusableServerAddressFailsTheStart) {
    DesktopViewModel& m = start();
    m.setServerURL("http://127.0.0.1/");
    m.beginPairing();
    ASSERT_TRUE(waitFor(m, &DesktopViewModel::pairingFinished));
    EXPECT_EQ(m.errorMessage(), QString::fromStdString(texts::invalidServer));
    EXPECT_EQ(m.status(), texts::pairingFailed);
    // The address is stored as typed even though pairing with it fails.
    EXPECT_EQ(storedSetting("serverURL").toString(), "http://127.0.0.1/");
}

TEST_F(PairingTest, CancelDuringThePauseEndsAtOnceAndKeepsTheError) {
    ControllerOptions options = fastOptions();
    // A pause this long keeps the first poll from happening, so the cancel is sure to fall into
    // the pause.
    options.pairingPollInterval = std::chrono::minutes(10);
    DesktopViewModel& m = start(options);
    m.beginPairing();
    ASSERT_TRUE(waitUntil([&] { return m.status() == texts::approvalLinkOpened; }));
    m.startSync();  // refused while unpaired: leaves an error to keep
    ASSERT_EQ(m.errorMessage(), texts::connectDeviceFirst);
    QSignalSpy finished(&m, &DesktopViewModel::pairingFinished);
    m.cancelPairing();
    // The signal has arrived by the time cancelPairing() returns; no event loop runs in between.
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(m.pairingCode(), "");
    EXPECT_EQ(m.status(), texts::pairingCancelled);
    EXPECT_EQ(m.errorMessage(), texts::connectDeviceFirst);
    EXPECT_EQ(polls(), 0u);
}

TEST_F(PairingTest, CancelDuringARequestCutsItOff) {
    DesktopViewModel& m = start();
    // Holds the start request for 20 seconds. The returned id lets the test ask how many requests
    // are being held right now.
    const std::int64_t hold =
        svc->injectFault(FaultSpec{.method = "POST", .pathRegex = "/api/desktop/v1/pair/start", .nth = 1, .count = 1,
                                   .kind = FaultKind::Delay, .status = 500, .body = "", .delayMs = 20000});
    QSignalSpy finished(&m, &DesktopViewModel::pairingFinished);
    m.beginPairing();
    // Cancelling before the request arrives would test something else, so wait until the service
    // holds it.
    ASSERT_TRUE(waitUntil([&] { return svc->faultHolding(hold) == 1; })) << "the request never reached the service";
    m.cancelPairing();
    // The interrupted request is a failure of its own, reported with its description,
    // long before the service would have answered.
    ASSERT_TRUE(finished.wait(10000));
    // Still held, so it was the client that ended the request. The wait above is 10 seconds, half
    // of the delay.
    EXPECT_EQ(svc->faultHolding(hold), 1) << "the service answered before the client gave up";
    // Unlike a cancel in the pause, this ends as failed and not as cancelled.
    EXPECT_EQ(m.status(), texts::pairingFailed);
    EXPECT_FALSE(m.errorMessage().isEmpty());
    EXPECT_EQ(m.pairingCode(), "");
    EXPECT_TRUE(browser->opened.empty());
}

TEST_F(PairingTest, ANewPairingCancelsTheOldOne) {
    ControllerOptions options = fastOptions();
    options.pairingPollInterval = std::chrono::minutes(10);
    DesktopViewModel& m = start(options);
    m.beginPairing();
    ASSERT_TRUE(waitUntil([&] { return m.status() == texts::approvalLinkOpened; }));
    const QString first = m.pairingCode();
    m.beginPairing();
    // The code may be empty between the two pairings, so being different from the first is not
    // enough.
    ASSERT_TRUE(waitUntil([&] { return !m.pairingCode().isEmpty() && m.pairingCode() != first; }));
    ASSERT_TRUE(waitUntil([&] { return m.status() == texts::approvalLinkOpened; }));
    // One link for each pairing, although the first was never finished.
    EXPECT_EQ(browser->opened.size(), 2u);
}

TEST_F(PairingTest, DisconnectRevokesTheDeviceAndForgetsTheAccount) {
    const DeviceToken device = storeToken();
    storeBindings({myDriveBinding("Docs", "Docs")});
    DesktopViewModel& m = start();
    ASSERT_TRUE(waitFor(m, &DesktopViewModel::sharesRefreshFinished));
    ASSERT_TRUE(m.isPaired());
    m.startSync();
    ASSERT_TRUE(m.isSyncing());
    // Empties the log so that the request counted below can only come from the disconnect.
    svc->clearRequestLog();

    m.disconnect();
    // Syncing stops within the call itself, before the service has answered.
    EXPECT_FALSE(m.isSyncing());
    EXPECT_EQ(m.accountName(), "alice");  // stays visible until the calls return
    ASSERT_TRUE(waitFor(m, &DesktopViewModel::disconnectFinished));
    EXPECT_EQ(requests("DELETE", "/api/desktop/v1/devices/" + device.deviceID).size(), 1u);
    EXPECT_FALSE(keyringToken());
    EXPECT_FALSE(m.isPaired());
    EXPECT_EQ(m.accountName(), "");
    EXPECT_EQ(m.quotaText(), "");
    EXPECT_TRUE(m.shares().empty());
    EXPECT_EQ(m.status(), texts::disconnected);
    EXPECT_EQ(m.syncFolders().size(), 1u);  // bindings stay
    // Uses the copy kept from storeToken(), since the keyring no longer has the token.
    EXPECT_THROW(directClient(device.token).me(), APIError);  // revoked at the service
}

TEST_F(PairingTest, DisconnectWhileTheServiceIsUnreachableStillForgetsTheToken) {
    storeToken();
    DesktopViewModel& m = start();
    ASSERT_TRUE(waitFor(m, &DesktopViewModel::sharesRefreshFinished));
    // Only after the refresh, so the controller is fully paired before the service disappears. The
    // revocation cannot succeed now, and the local token must go all the same.
    svc.reset();  // the service goes away
    m.disconnect();
    ASSERT_TRUE(waitFor(m, &DesktopViewModel::disconnectFinished));
    EXPECT_FALSE(keyringToken());
    EXPECT_FALSE(m.isPaired());
    EXPECT_EQ(m.status(), texts::disconnected);
}
