// What the controller tells the views beyond the status texts, with real engines against
// the stand-in: the transfer in flight of a throttled upload, and the notices
// of versions kept in a recovery folder and of failing bindings.
#include "support/ControllerFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "app/AppTexts.h"

using namespace zelu;
using namespace zelu::testing;

namespace {

constexpr std::int64_t mtime = 1'700'000'000'000'000'000;

// Each test prepares both sides, then drives single cycles through runCycle and compares what the
// view model signalled with what it still holds once the cycle has ended.
class ProgressNoticesTest : public ControllerFixture {
protected:
    // Token and bindings are stored before the start, so the controller comes up already paired.
    // The caller gets it idle, with the first refresh of the shares behind it.
    DesktopViewModel& startPaired(const SyncFolderList& folders) {
        storeToken();
        storeBindings(folders);
        ControllerOptions options = fastOptions();
        // Ten minutes outlast a test, so the cycles seen are those that runCycle asks for.
        options.syncPause = std::chrono::minutes(10);
        options.reportsTransfers = true;
        DesktopViewModel& m = start(options);
        // EXPECT, not ASSERT: gtest's fatal checks return without a value, which a function
        // returning a reference cannot do. After a timeout the test therefore goes on, with the
        // failure recorded.
        EXPECT_TRUE(waitFor(m, &DesktopViewModel::sharesRefreshFinished));
        return m;
    }
    static void writeFile(const SyncFolderConfig& binding, const QString& name, const QByteArray& bytes) {
        QFile file(QString::fromStdString(binding.localPath) + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed, and its buffer written out, when `file` goes out of scope, so a
        // cycle started after the call finds all the bytes.
        file.write(bytes);
    }
    // True says only that the cycle ended in time, not that it succeeded; callers look at
    // errorMessage() for that. The spy is set up before syncNow() so that even an immediate end is
    // caught.
    bool runCycle(DesktopViewModel& m) {
        QSignalSpy cycles(&m, &DesktopViewModel::cycleFinished);
        m.syncNow();
        return waitUntil([&] { return !cycles.isEmpty(); });
    }
};

// Every state the transfer took, and how often it was cleared.
struct TransferLog {
    explicit TransferLog(DesktopViewModel& m) {
        // The signal carries no value, so the state is read back from the model; an empty one
        // means the transfer was cleared. The lambda keeps `this`, so a log must stay where it was
        // built.
        QObject::connect(&m, &DesktopViewModel::transferChanged, [this, &m] {
            if (m.transfer()) states.push_back(*m.transfer());
            else ++cleared;
        });
    }
    std::vector<TransferState> states;
    int cleared = 0;
};

}  // namespace

TEST_F(ProgressNoticesTest, AThrottledUploadShowsItsProgressUntilItEnds) {
    const SyncFolderConfig docs = myDriveBinding("Docs", "Docs");
    DesktopViewModel& m = startPaired({docs});
    writeFile(docs, "big.bin", QByteArray(8 * 1024, 'x'));  // eight chunks of the stand-in's 1 KiB
    // Every chunk is held for 250 ms, which stretches the upload enough for states between start
    // and end to be shown.
    svc->injectFault({.method = "PUT", .pathRegex = "/uploads/.*/[0-9]+$", .count = 0, .kind = FaultKind::Delay,
                      .delayMs = 250});
    const TransferLog log(m);
    // Started before the cycle, the clock covers all of its reports. If it reads 2000 ms, the
    // limit below is 2000 / 250 + 2 = 10 states.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(runCycle(m));
    const qint64 elapsedMs = clock.elapsed();
    ASSERT_EQ(m.errorMessage(), "");

    ASSERT_GE(log.states.size(), 3u);
    std::int64_t done = 0;
    for (const TransferState& s : log.states) {
        EXPECT_EQ(s.direction, TransferProgress::Direction::Upload);
        EXPECT_EQ(s.path, "big.bin");
        EXPECT_EQ(s.totalBytes, 8 * 1024);
        // Equal values are allowed, as a new state need not bring new bytes; going backwards is
        // not.
        EXPECT_GE(s.doneBytes, done);
        EXPECT_LT(s.doneBytes, s.totalBytes);  // a finished transfer is not shown
        done = s.doneBytes;
    }
    // The loop would also pass if every state stood at 0, so the last one must have moved.
    EXPECT_GT(done, 0);
    EXPECT_GT(log.states.back().bytesPerSecond, 0);
    // Reports come per chunk and more often; the views hear of them a few times a second.
    EXPECT_LE(static_cast<qint64>(log.states.size()), elapsedMs / 250 + 2);
    EXPECT_FALSE(m.transfer().has_value());
    EXPECT_GE(log.cleared, 1);
}

TEST_F(ProgressNoticesTest, ATransferCutOffIsCleared) {
    const SyncFolderConfig docs = myDriveBinding("Docs", "Docs");
    DesktopViewModel& m = startPaired({docs});
    // An upload refused at its fourth chunk ends the pass in the middle of the file.
    writeFile(docs, "up.bin", QByteArray(6 * 1024, 'u'));
    // Chunk numbers start at 0, so "/3" is the fourth of this file's six chunks, 0 to 5. The delay
    // below matches that chunk too, but the error is still expected to end the pass.
    svc->injectFault({.method = "PUT", .pathRegex = "/uploads/.*/3$", .count = 0, .status = 500});
    svc->injectFault({.method = "PUT", .pathRegex = "/uploads/.*/[0-9]+$", .count = 0, .kind = FaultKind::Delay,
                      .delayMs = 300});
    const TransferLog upload(m);
    ASSERT_TRUE(runCycle(m));
    EXPECT_FALSE(m.errorMessage().isEmpty());
    ASSERT_FALSE(upload.states.empty());
    EXPECT_LT(upload.states.back().doneBytes, 6 * 1024);
    EXPECT_FALSE(m.transfer().has_value());  // the cycle's end clears what the failure left
}

TEST_F(ProgressNoticesTest, AConflictTellsWhichFileWasKeptAndWhere) {
    const SyncFolderConfig docs = myDriveBinding("Docs", "Docs");
    svc->putFile(alice, "Docs/report.txt", "remote version", mtime);
    svc->putFile(alice, "Docs/sub/plan.txt", "remote plan", mtime);
    writeFile(docs, "report.txt", "local version");
    // Opening a file for writing does not create its parent folder, so `sub` has to exist first.
    QDir(QString::fromStdString(docs.localPath)).mkpath("sub");
    writeFile(docs, "sub/plan.txt", "local plan");
    DesktopViewModel& m = startPaired({docs});
    QSignalSpy notices(&m, &DesktopViewModel::passNotice);
    ASSERT_TRUE(runCycle(m));
    ASSERT_EQ(m.errorMessage(), "");

    // Two files conflict, yet one notice covers the pass: it names one file and counts the other
    // in otherFiles. Which of them is named is left open.
    ASSERT_EQ(notices.size(), 1);
    const auto notice = notices[0][0].value<PassNotice>();
    EXPECT_EQ(notice.kind, PassNotice::Kind::KeptInRecovery);
    EXPECT_EQ(notice.scope, "My Drive / Docs");
    EXPECT_TRUE(notice.path == "report.txt" || notice.path == "sub/plan.txt") << notice.path.toStdString();
    EXPECT_EQ(notice.otherFiles, 1);
    const QString recovery = QString::fromStdString(docs.localPath) + "/.zelu-conflicts";
    EXPECT_EQ(notice.recoveryFolder, recovery);
    EXPECT_TRUE(QFileInfo(recovery).isDir());

    // The folder opens in the file manager; a binding without one says so instead.
    m.openRecoveryFolder(QString::fromStdString(docs.id));
    ASSERT_EQ(browser->opened.size(), 1u);
    EXPECT_EQ(browser->opened[0], QUrl::fromLocalFile(recovery));
    // The spy still holds the first cycle's notice, so an unchanged size means the second cycle
    // sent none.
    ASSERT_TRUE(runCycle(m));
    EXPECT_EQ(notices.size(), 1);  // nothing new was kept
}

TEST_F(ProgressNoticesTest, TheRecoveryFolderOpensOnlyWhenItIsAFolderOfTheBinding) {
    const SyncFolderConfig empty = myDriveBinding("Empty", "Empty");
    const SyncFolderConfig linked = myDriveBinding("Linked", "Linked");
    // The link bears the recovery folder's name but leads to a folder outside the binding; the
    // other binding has nothing by that name. Both must be refused alike.
    ASSERT_TRUE(QFile::link(home.makeFolder("Elsewhere"), QString::fromStdString(linked.localPath) + "/.zelu-conflicts"));
    DesktopViewModel& m = startPaired({empty, linked});
    for (const SyncFolderConfig& binding : {empty, linked}) {
        SCOPED_TRACE(binding.localPath);
        m.openRecoveryFolder(QString::fromStdString(binding.id));
        EXPECT_EQ(m.errorMessage(), texts::noRecoveryFolder);
    }
    EXPECT_TRUE(browser->opened.empty());
}

TEST_F(ProgressNoticesTest, AFailureIsToldOnceWhileItRepeats) {
    const SyncFolderConfig docs = myDriveBinding("Docs", "Docs");
    DesktopViewModel& m = startPaired({docs});
    QSignalSpy notices(&m, &DesktopViewModel::passNotice);
    // The fault stays in force until clearFaults(), so both cycles below fail in the same way.
    svc->injectFault({.method = "GET", .pathRegex = "/tree$", .count = 0, .status = 503});
    ASSERT_TRUE(runCycle(m));
    ASSERT_TRUE(runCycle(m));
    ASSERT_EQ(notices.size(), 1);
    const auto notice = notices[0][0].value<PassNotice>();
    EXPECT_EQ(notice.kind, PassNotice::Kind::Failed);
    EXPECT_EQ(notice.scope, "My Drive / Docs");
    // The notice keeps scope and message apart, while the error text joins them with a colon.
    EXPECT_EQ("My Drive / Docs: " + notice.message, m.errorMessage());

    // A success ends the failure; the next one is told again.
    svc->clearFaults();
    ASSERT_TRUE(runCycle(m));
    ASSERT_EQ(m.errorMessage(), "");
    svc->injectFault({.method = "GET", .pathRegex = "/tree$", .count = 0, .status = 503});
    ASSERT_TRUE(runCycle(m));
    // The spy was never emptied: one notice for the first run of failures and one for the second.
    // A notice from the repeat or from the success would make it three.
    EXPECT_EQ(notices.size(), 2);
}

TEST_F(ProgressNoticesTest, APassOfManyFilesCountsThemOfItsPlan) {
    const SyncFolderConfig docs = myDriveBinding("Docs", "Docs");
    std::int64_t bytes = 0;
    for (int i = 0; i < 12; ++i) {
        // Sizes run from 500 to 1600 bytes, 12600 together; the three uploads below bring the plan
        // to 18600 bytes in 15 files.
        const std::string body(500 + 100 * i, char('a' + i));
        svc->putFile(alice, "Docs/in/" + std::to_string(i) + ".txt", body, mtime);
        bytes += std::int64_t(body.size());
    }
    svc->putFile(alice, "Docs/empty.txt", "", mtime);  // moves no bytes: not counted
    // The steps of startPaired are repeated here because this test needs a transferInterval of its
    // own, shorter than the delays injected below.
    storeToken();
    storeBindings({docs});
    ControllerOptions options = fastOptions();
    options.syncPause = std::chrono::minutes(10);
    options.reportsTransfers = true;
    options.transferInterval = std::chrono::milliseconds(10);
    DesktopViewModel& m = start(options);
    ASSERT_TRUE(waitFor(m, &DesktopViewModel::sharesRefreshFinished));
    for (int i = 0; i < 3; ++i) writeFile(docs, QString("up%1.txt").arg(i), QByteArray(2000, 'u'));
    bytes += 3 * 2000;
    svc->injectFault({.method = "GET", .pathRegex = "/files", .count = 0, .kind = FaultKind::Delay, .delayMs = 40});
    svc->injectFault({.method = "PUT", .pathRegex = "/uploads/.*/[0-9]+$", .count = 0, .kind = FaultKind::Delay,
                      .delayMs = 20});

    std::vector<PassTransfers> seen;
    QObject::connect(&m, &DesktopViewModel::transferChanged, [&] {
        // Signals that come without a count are skipped, so `seen` holds only counts that were on
        // show.
        if (m.passTransfers()) seen.push_back(*m.passTransfers());
    });
    ASSERT_TRUE(runCycle(m));
    ASSERT_EQ(m.errorMessage(), "");

    ASSERT_GE(seen.size(), 3u);
    PassTransfers before;
    for (const PassTransfers& now : seen) {
        // The totals must be right from the first count on: the whole plan, downloads and uploads
        // together, is known before any progress is shown.
        EXPECT_EQ(now.files, 15);
        EXPECT_EQ(now.bytes, bytes);
        EXPECT_GE(now.doneFiles, before.doneFiles);
        EXPECT_GE(now.doneBytes, before.doneBytes);
        before = now;
    }
    // The last count shown may come before the last files are done, so 10 of the 15 are enough.
    EXPECT_GE(seen.back().doneFiles, 10);
    EXPECT_FALSE(m.passTransfers().has_value());  // the cycle's end clears the count

    // A pass with nothing to move shows no count at all.
    seen.clear();
    svc->clearFaults();
    ASSERT_TRUE(runCycle(m));
    // The lambda is still connected and `seen` was emptied before this cycle, so any count shown
    // in it would be found here.
    EXPECT_TRUE(seen.empty());
}
