// The sync scheduler with real engines against the stand-in: the automatic loop and its
// generation rule, requested cycles, per-binding failures, the merged status list and
// the menu-bar symbol.
#include "support/ControllerFixture.h"

#include <algorithm>
#include <set>

#include <QDir>
#include <QFile>
#include <QTest>

#include "app/AppTexts.h"

using namespace zelu;
using namespace zelu::testing;

namespace {

constexpr std::int64_t mtime = 1'700'000'000'000'000'000;

class SchedulerTest : public ControllerFixture {
protected:
    DesktopViewModel& startPaired(const SyncFolderList& folders, ControllerOptions options = fastOptions()) {
        storeToken();
        storeBindings(folders);
        DesktopViewModel& m = start(options);
        EXPECT_TRUE(waitFor(m, &DesktopViewModel::sharesRefreshFinished));
        return m;
    }
    static ControllerOptions longPause() {
        ControllerOptions options = fastOptions();
        options.syncPause = std::chrono::minutes(10);
        return options;
    }
    std::int64_t delayFirstRequests(int ms, int count = 1) {
        return svc->injectFault(FaultSpec{.method = "", .pathRegex = "/api/desktop/v1/", .nth = 1, .count = count,
                                          .kind = FaultKind::Delay, .status = 500, .body = "", .delayMs = ms});
    }
    bool waitCycles(DesktopViewModel& m, QSignalSpy& cycles, int count) {
        (void)m;
        return waitUntil([&] { return cycles.size() >= count; });
    }
    std::size_t linesOf(const DesktopViewModel& m, const std::string& scope) {
        std::size_t n = 0;
        for (const FileSyncStatus& line : m.fileStatuses()) n += line.scopeLabel == scope;
        return n;
    }
};

// Every value the status, the error and the symbol took, to catch a report that was
// overwritten again before the test looked.
struct StateHistory {
    explicit StateHistory(DesktopViewModel& m) {
        QObject::connect(&m, &DesktopViewModel::statusChanged, [this, &m] { statuses << m.status(); });
        QObject::connect(&m, &DesktopViewModel::errorMessageChanged, [this, &m] { errors << m.errorMessage(); });
        QObject::connect(&m, &DesktopViewModel::menuBarSymbolChanged, [this, &m] { symbols << m.menuBarSymbol(); });
    }
    // No pass failure of `scope` reached the views (a refusal of the controller's own may have).
    void expectNoPassFailure(const QString& scope) const {
        EXPECT_FALSE(statuses.contains(texts::passFailedStatus)) << statuses.join(" | ").toStdString();
        for (const QString& error : errors) EXPECT_FALSE(error.startsWith(scope + ": ")) << error.toStdString();
    }
    QStringList statuses, errors, symbols;
};

}  // namespace

TEST_F(SchedulerTest, StartRefusals) {
    DesktopViewModel& m = start();
    m.startSync();
    EXPECT_EQ(m.errorMessage(), texts::connectDeviceFirst);
    EXPECT_FALSE(m.isSyncing());
    EXPECT_EQ(m.status(), texts::connectFirstStatus);
    m.syncNow();
    EXPECT_EQ(m.errorMessage(), texts::connectFirstShort);
    EXPECT_FALSE(m.isSyncing());
    stop();

    SyncFolderConfig off = myDriveBinding("Docs", "Docs");
    off.isEnabled = false;
    DesktopViewModel& paired = startPaired({off});
    const QString status = paired.status();
    paired.startSync();
    EXPECT_EQ(paired.errorMessage(), texts::bindFolderFirst);
    EXPECT_FALSE(paired.isSyncing());
    EXPECT_EQ(paired.status(), status);

    // A requested cycle does not check; the cycle itself reports, leaving the message.
    QSignalSpy cycles(&paired, &DesktopViewModel::cycleFinished);
    paired.syncNow();
    ASSERT_TRUE(waitCycles(paired, cycles, 1));
    EXPECT_EQ(paired.status(), texts::noEnabledFolder);
    EXPECT_EQ(paired.errorMessage(), texts::bindFolderFirst);
    EXPECT_FALSE(paired.isSyncing());
}

TEST_F(SchedulerTest, StopWhileIdle) {
    DesktopViewModel& m = start();
    m.stopSync();
    EXPECT_FALSE(m.isSyncing());
    EXPECT_EQ(m.status(), texts::syncStopped);
}

TEST_F(SchedulerTest, TheLoopSyncsCycleAfterCycleUntilStopped) {
    svc->putFile(alice, "Docs/report.txt", "hello", mtime);
    const SyncFolderConfig docs = myDriveBinding("Docs", "Docs");
    DesktopViewModel& m = startPaired({docs});
    QSignalSpy cycles(&m, &DesktopViewModel::cycleFinished);
    m.startSync();
    EXPECT_TRUE(m.isSyncing());
    EXPECT_EQ(m.status(), texts::autoSyncOn);
    ASSERT_TRUE(waitCycles(m, cycles, 3));
    EXPECT_TRUE(m.isSyncing());
    EXPECT_EQ(m.status(), texts::passSucceeded("My Drive / Docs"));
    EXPECT_EQ(m.errorMessage(), "");
    EXPECT_NE(m.lastSync(), texts::noSyncYet);
    EXPECT_TRUE(m.lastSummary().startsWith(QString::fromUtf8("My Drive / Docs: آپلود 0 · دانلود ")));
    QFile local(QString::fromStdString(docs.localPath) + "/report.txt");
    ASSERT_TRUE(local.open(QIODevice::ReadOnly));
    EXPECT_EQ(local.readAll(), "hello");

    m.stopSync();
    EXPECT_FALSE(m.isSyncing());
    EXPECT_EQ(m.status(), texts::syncStopped);
}

// The loop keeps one transport session and one engine per binding for all its cycles:
// quiet cycles talk over one kept connection, with no new TLS exchange.
TEST_F(SchedulerTest, TheLoopsCyclesShareOneConnection) {
    svc->putFile(alice, "Docs/report.txt", "hello", mtime);
    DesktopViewModel& m = startPaired({myDriveBinding("Docs", "Docs")});
    QSignalSpy cycles(&m, &DesktopViewModel::cycleFinished);
    m.startSync();
    ASSERT_TRUE(waitCycles(m, cycles, 2));  // the download, then a pass that finds both in sync
    svc->clearRequestLog();
    ASSERT_TRUE(waitCycles(m, cycles, 5));
    m.stopSync();
    std::set<int> ports;
    for (const LoggedRequest& r : svc->requestLog()) ports.insert(r.clientPort);
    EXPECT_GE(svc->requestLog().size(), 3u);
    EXPECT_EQ(ports.size(), 1u) << "connections opened for " << svc->requestLog().size() << " requests";
}

// The loop asks for the account and the shares only when it starts: a quiet cycle's
// conditional listing carries the token and names the share, so a share that went away
// or a revoked token fails the next cycle's pass, and is reported like any failure.
TEST_F(SchedulerTest, AQuietLoopNoticesALostShareAndARevokedTokenAtItsNextCycle) {
    const std::string bob = svc->createUser("bob", 1'000'000);
    svc->makeFolder(bob, "Team");
    const std::string share = svc->createShare(bob, "Team", alice, "write");
    const DeviceToken device = storeToken();
    const SyncFolderConfig team = shareBinding("Team", share, "write", "Team (bob)");
    const SyncFolderConfig docs = myDriveBinding("Docs", "Docs");
    storeBindings({team, docs});
    DesktopViewModel& m = start();
    ASSERT_TRUE(waitFor(m, &DesktopViewModel::sharesRefreshFinished));
    std::vector<std::string> failed;  // binding ids, in order
    QObject::connect(&m, &DesktopViewModel::bindingFailed,
                     [&failed](const SyncFolderConfig& binding, const QString&) { failed.push_back(binding.id); });
    QSignalSpy cycles(&m, &DesktopViewModel::cycleFinished);
    m.startSync();
    ASSERT_TRUE(waitCycles(m, cycles, 3));  // quiet from here on
    ASSERT_TRUE(failed.empty());
    svc->clearRequestLog();
    ASSERT_TRUE(waitCycles(m, cycles, 4));
    const std::vector<LoggedRequest> quiet = requests("GET", "/api/desktop/v1/tree");
    ASSERT_FALSE(quiet.empty());
    EXPECT_EQ(quiet.back().status, 304) << "a quiet cycle";

    svc->removeShare(share);
    ASSERT_TRUE(waitUntil([&] { return !failed.empty(); }));
    EXPECT_EQ(failed[0], team.id);
    directClient(device.token).revokeDevice(device.deviceID);
    ASSERT_TRUE(waitUntil([&] { return std::count(failed.begin(), failed.end(), docs.id) > 0; }));
    m.stopSync();
    EXPECT_TRUE(requests("GET", "/api/desktop/v1/me").empty());
    EXPECT_TRUE(requests("GET", "/api/desktop/v1/shares").empty());
}

TEST_F(SchedulerTest, OnlyTheNewestLoopClearsIsSyncing) {
    DesktopViewModel& m = startPaired({myDriveBinding("Docs", "Docs")}, longPause());
    QSignalSpy cycles(&m, &DesktopViewModel::cycleFinished);
    // Whichever of the two passes takes the folder's pass lock first, the newest one waits
    // at the service: the cancelled pass reports before it or after it.
    delayFirstRequests(1500, 2);
    const StateHistory seen(m);
    m.startSync();
    m.startSync();  // cancels the first loop, which ends after its cycle
    ASSERT_TRUE(waitCycles(m, cycles, 2));
    EXPECT_TRUE(m.isSyncing());
    EXPECT_EQ(m.status(), texts::passSucceeded("My Drive / Docs"));
    EXPECT_EQ(m.errorMessage(), "");
    EXPECT_EQ(m.menuBarSymbol(), texts::symbolSyncing);
    seen.expectNoPassFailure("My Drive / Docs");
    EXPECT_FALSE(seen.symbols.contains(texts::symbolWarning));
}

TEST_F(SchedulerTest, ASupersededLoopReportingLastChangesNothing) {
    SyncFolderConfig docs = myDriveBinding("Docs", "Docs"), pics = myDriveBinding("Pics", "Pics");
    pics.isEnabled = false;
    DesktopViewModel& m = startPaired({docs, pics}, longPause());
    const QString docsID = QString::fromStdString(docs.id), picsID = QString::fromStdString(pics.id);
    QSignalSpy cycles(&m, &DesktopViewModel::cycleFinished);
    const std::int64_t hold = delayFirstRequests(2000);
    m.syncNow();  // a requested pass of Docs takes Docs' pass lock and waits at the service
    ASSERT_TRUE(waitUntil([&] { return svc->faultFired(hold) == 1; }));
    const StateHistory seen(m);
    m.startSync();                      // the first loop's pass of Docs waits for that lock
    m.setFolderEnabled(docsID, false);  // the restart is refused; the first loop runs on
    m.setFolderEnabled(picsID, true);   // the second loop syncs Pics alone
    ASSERT_TRUE(waitCycles(m, cycles, 1));
    EXPECT_EQ(m.status(), texts::passSucceeded("My Drive / Pics"));
    // The requested pass ends, then the first loop's pass gets the lock and is cancelled.
    ASSERT_TRUE(waitCycles(m, cycles, 3));
    EXPECT_EQ(m.status(), texts::passSucceeded("My Drive / Docs"));  // the requested cycle's own report
    EXPECT_EQ(m.errorMessage(), "");
    EXPECT_EQ(m.menuBarSymbol(), texts::symbolSyncing);
    EXPECT_TRUE(m.isSyncing());
    seen.expectNoPassFailure("My Drive / Docs");
}

TEST_F(SchedulerTest, StopCancelsThePassInFlight) {
    DesktopViewModel& m = startPaired({myDriveBinding("Docs", "Docs")});
    QSignalSpy cycles(&m, &DesktopViewModel::cycleFinished);
    const std::int64_t hold = delayFirstRequests(20000);
    const StateHistory seen(m);
    m.startSync();
    ASSERT_TRUE(waitUntil([&] { return svc->faultHolding(hold) == 1; })) << "the pass never reached the service";
    m.stopSync();
    // Long before the service would answer, the pass ends at its request; the user asked
    // for that, so it reads as stopped, not as a failure, and no further cycle follows.
    ASSERT_TRUE(cycles.wait(10000));
    EXPECT_EQ(svc->faultHolding(hold), 1) << "the service answered before the pass gave up";
    EXPECT_EQ(m.status(), texts::syncStopped);
    EXPECT_EQ(m.errorMessage(), "");
    EXPECT_EQ(m.menuBarSymbol(), texts::symbolReady);
    EXPECT_FALSE(m.isSyncing());
    QTest::qWait(300);
    EXPECT_EQ(cycles.size(), 1);
    seen.expectNoPassFailure("My Drive / Docs");
    EXPECT_FALSE(seen.symbols.contains(texts::symbolWarning));
}

TEST_F(SchedulerTest, SyncNowDuringTheLoopDoesNothing) {
    DesktopViewModel& m = startPaired({myDriveBinding("Docs", "Docs")}, longPause());
    QSignalSpy cycles(&m, &DesktopViewModel::cycleFinished);
    m.startSync();
    ASSERT_TRUE(waitCycles(m, cycles, 1));
    const QString status = m.status(), error = m.errorMessage();
    const std::size_t before = svc->requestLog().size();
    m.syncNow();
    QTest::qWait(300);  // a cycle started here would have sent its first requests
    EXPECT_EQ(svc->requestLog().size(), before);
    EXPECT_EQ(cycles.size(), 1);
    EXPECT_EQ(m.status(), status);
    EXPECT_EQ(m.errorMessage(), error);
    EXPECT_TRUE(m.isSyncing());
}

TEST_F(SchedulerTest, AFailingBindingIsReportedAndTheNextOneClearsIt) {
    const SyncFolderConfig broken = shareBinding("Lost", "no-such-share", "write", "Lost (bob)");
    DesktopViewModel& m = startPaired({broken, myDriveBinding("Docs", "Docs")});
    QStringList errors, statuses;
    QObject::connect(&m, &DesktopViewModel::errorMessageChanged, [&] { errors << m.errorMessage(); });
    QObject::connect(&m, &DesktopViewModel::statusChanged, [&] { statuses << m.status(); });
    QSignalSpy cycles(&m, &DesktopViewModel::cycleFinished);
    m.syncNow();
    ASSERT_TRUE(waitCycles(m, cycles, 1));
    ASSERT_GE(errors.size(), 2);
    EXPECT_TRUE(errors[0].startsWith("Lost (bob): ")) << errors[0].toStdString();
    EXPECT_EQ(errors.back(), "");
    EXPECT_TRUE(statuses.contains(texts::passFailedStatus));
    EXPECT_EQ(m.status(), texts::passSucceeded("My Drive / Docs"));
    EXPECT_EQ(m.lastSummary().left(17), "My Drive / Docs: ");
    EXPECT_FALSE(m.isSyncing());
}

TEST_F(SchedulerTest, AnEngineThatCannotBeBuiltIsReported) {
    DesktopViewModel& m = startPaired({myDriveBinding("Docs", "Docs")});
    m.setServerURL("http://not-https.test/");  // the service client refuses it
    QSignalSpy cycles(&m, &DesktopViewModel::cycleFinished);
    m.syncNow();
    ASSERT_TRUE(waitCycles(m, cycles, 1));
    EXPECT_EQ(m.errorMessage(), "My Drive / Docs: " + texts::engineBuildFailed("My Drive / Docs"));
    EXPECT_EQ(m.status(), texts::passFailedStatus);
    EXPECT_EQ(m.lastSync(), texts::noSyncYet);
}

TEST_F(SchedulerTest, TheStatusListKeepsTheNewestHundred) {
    for (int i = 0; i < 150; ++i) svc->putFile(alice, "Docs/f" + std::to_string(i) + ".txt", "x", mtime);
    DesktopViewModel& m = startPaired({myDriveBinding("Docs", "Docs")});
    QSignalSpy cycles(&m, &DesktopViewModel::cycleFinished);
    m.syncNow();
    ASSERT_TRUE(waitCycles(m, cycles, 1));
    ASSERT_EQ(m.errorMessage(), "");
    ASSERT_EQ(m.fileStatuses().size(), 100u);
    for (std::size_t i = 1; i < m.fileStatuses().size(); ++i)
        EXPECT_GE(m.fileStatuses()[i - 1].updatedAt, m.fileStatuses()[i].updatedAt);
    EXPECT_EQ(QDir(QString::fromStdString(m.syncFolders()[0].localPath)).entryList(QDir::Files).size(), 150);
}

TEST_F(SchedulerTest, ASecondPassReplacesItsOwnLines) {
    for (int i = 0; i < 3; ++i) svc->putFile(alice, "Docs/d" + std::to_string(i), "x", mtime);
    for (int i = 0; i < 2; ++i) svc->putFile(alice, "Pics/p" + std::to_string(i), "x", mtime);
    DesktopViewModel& m = startPaired({myDriveBinding("Docs", "Docs"), myDriveBinding("Pics", "Pics")});
    QSignalSpy cycles(&m, &DesktopViewModel::cycleFinished);
    m.syncNow();
    ASSERT_TRUE(waitCycles(m, cycles, 1));
    ASSERT_EQ(m.errorMessage(), "");
    EXPECT_EQ(linesOf(m, "My Drive / Docs"), 3u);
    EXPECT_EQ(linesOf(m, "My Drive / Pics"), 2u);
    const auto firstRound = m.fileStatuses();

    m.setFolderEnabled(QString::fromStdString(m.syncFolders()[1].id), false);
    m.syncNow();
    ASSERT_TRUE(waitCycles(m, cycles, 2));
    EXPECT_EQ(linesOf(m, "My Drive / Docs"), 3u);
    EXPECT_EQ(linesOf(m, "My Drive / Pics"), 2u);
    EXPECT_NE(m.fileStatuses(), firstRound);  // Docs' lines are the new pass's
    for (const FileSyncStatus& line : m.fileStatuses()) {
        if (line.scopeLabel == "My Drive / Pics") {
            EXPECT_NE(std::find(firstRound.begin(), firstRound.end(), line), firstRound.end());  // untouched
        }
    }
}

TEST_F(SchedulerTest, StartingTheLoopDuringARequestedCycleKeepsItVisible) {
    DesktopViewModel& m = startPaired({myDriveBinding("Docs", "Docs")}, longPause());
    QSignalSpy cycles(&m, &DesktopViewModel::cycleFinished);
    m.syncNow();
    m.startSync();
    ASSERT_TRUE(waitCycles(m, cycles, 2));
    // The loop is still running, so the views must still show it and offer "stop".
    EXPECT_TRUE(m.isSyncing());
    m.stopSync();
    EXPECT_FALSE(m.isSyncing());
}

TEST_F(SchedulerTest, SwitchingTheLastBindingOffLeavesTheLoopRunning) {
    DesktopViewModel& m = startPaired({myDriveBinding("Docs", "Docs")});
    QSignalSpy cycles(&m, &DesktopViewModel::cycleFinished);
    m.startSync();
    ASSERT_TRUE(waitCycles(m, cycles, 1));
    m.setFolderEnabled(QString::fromStdString(m.syncFolders()[0].id), false);
    EXPECT_EQ(m.errorMessage(), texts::bindFolderFirst);
    EXPECT_TRUE(m.isSyncing());
    ASSERT_TRUE(waitUntil([&] { return m.status() == texts::noEnabledFolder; }));
    EXPECT_TRUE(m.isSyncing());
}

TEST_F(SchedulerTest, MenuBarSymbolFollowsTheState) {
    DesktopViewModel& idle = start();
    EXPECT_EQ(idle.menuBarSymbol(), texts::symbolIdle);
    stop();
    DesktopViewModel& m = startPaired({myDriveBinding("Docs", "Docs")}, longPause());
    EXPECT_EQ(m.menuBarSymbol(), texts::symbolReady);
    QSignalSpy symbol(&m, &DesktopViewModel::menuBarSymbolChanged);
    m.startSync();
    EXPECT_EQ(m.menuBarSymbol(), texts::symbolSyncing);
    m.setFolderEnabled(QString::fromStdString(m.syncFolders()[0].id), false);  // refused restart: an error
    EXPECT_EQ(m.menuBarSymbol(), texts::symbolWarning);
    EXPECT_EQ(symbol.size(), 2);
    m.stopSync();
    EXPECT_EQ(m.menuBarSymbol(), texts::symbolWarning);
}
