// The automatic loop with folder watching, through the real controller, real engines
// and the stand-in: a save during the pause starts a cycle within seconds, a burst of
// files gives a handful of cycles, the cycle's own writes start none, folders made later
// are watched, and a folder that cannot be watched is told once and waits for the pause.
#include "support/ControllerFixture.h"

#include <QTest>

#include <algorithm>
#include <filesystem>
#include <set>
#include <fstream>

#include "app/AppTexts.h"

using namespace zelu;
using namespace zelu::testing;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t mtime = 1'700'000'000'000'000'000;

class FolderWatchTest : public ControllerFixture {
protected:
    // A pause no test waits out: every cycle after the first is one the watcher started.
    // The quiet period is shorter than the shipped one, so that waiting out a few of
    // them costs little; `quiet` gives a burst of its own a longer one.
    static ControllerOptions watching(std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) {
        ControllerOptions options = fastOptions();
        options.syncPause = std::chrono::minutes(10);
        options.watchQuiet = quiet;
        return options;
    }

    DesktopViewModel& startLoop(ControllerOptions options = watching()) {
        return startLoopOn(myDriveBinding("Docs", "Docs"), options);
    }
    DesktopViewModel& startLoopOn(const SyncFolderConfig& binding, ControllerOptions options = watching()) {
        storeToken();
        docs = binding;
        storeBindings({docs});
        DesktopViewModel& m = start(options);
        quiet = options.watchQuiet;
        EXPECT_TRUE(waitFor(m, &DesktopViewModel::sharesRefreshFinished));
        cycles = std::make_unique<QSignalSpy>(&m, &DesktopViewModel::cycleFinished);
        notices = std::make_unique<QSignalSpy>(&m, &DesktopViewModel::watchNotice);
        QObject::connect(&m, &DesktopViewModel::bindingSynced, &m,
                         [this](const SyncFolderConfig&, const SyncSummary& summary) {
                             for (const FileSyncStatus& line : summary.fileStatuses) reported.insert(line.path);
                         });
        m.startSync();
        EXPECT_TRUE(waitUntil([&] { return cycles->size() == 1; }));
        return m;
    }

    fs::path local(const std::string& relative) const { return fs::path(docs.localPath) / relative; }
    void save(const std::string& relative, const std::string& content) const {
        fs::create_directories(local(relative).parent_path());
        std::ofstream(local(relative), std::ios::binary) << content;
    }
    // The file is on the service and `cycle` cycles have ended (the first ran at start).
    bool uploaded(const std::string& relative, const std::string& content, qsizetype cycle) {
        return waitUntil([&] {
            auto item = svc->item(alice, "Docs/" + relative);
            return item && svc->readFile(alice, "Docs/" + relative) == content && cycles->size() >= cycle;
        });
    }
    // No cycle starts over a few quiet periods.
    bool staysQuiet() {
        const qsizetype before = cycles->size();
        QTest::qWait(static_cast<int>(3 * quiet.count() + 1000));
        return cycles->size() == before;
    }

    SyncFolderConfig docs;
    std::chrono::milliseconds quiet{};
    std::unique_ptr<QSignalSpy> cycles, notices;
    std::set<std::string> reported;  // paths named by the passes' status lines
};

TEST_F(FolderWatchTest, ASaveDuringThePauseIsUploadedWithinSeconds) {
    startLoop();
    save("notes.txt", "first draft");
    ASSERT_TRUE(uploaded("notes.txt", "first draft", 2));
    EXPECT_EQ(cycles->size(), 2);
    EXPECT_TRUE(staysQuiet()) << "the upload's cycle started another";
    EXPECT_EQ(notices->size(), 0);
}

// On a read-only share the pass keeps new files local and names each one, so the
// burst costs listing and scanning rather than a thousand uploads.
TEST_F(FolderWatchTest, ABurstOfAThousandFilesGivesAHandfulOfCycles) {
    const std::string bob = svc->createUser("bob", 1 << 30);
    svc->makeFolder(bob, "Team");
    // A quiet period that the stream's own pauses stay well inside, even on a busy machine.
    startLoopOn(shareBinding("Team", svc->createShare(bob, "Team", alice, "view"), "view", "Team (bob)"),
                watching(std::chrono::milliseconds(1000)));
    // A steady stream over a few seconds, the event loop turning in between.
    for (int i = 0; i < 1000; ++i) {
        save("burst/" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".txt", "x");
        if (i % 20 == 19) QTest::qWait(50);
    }
    ASSERT_TRUE(waitUntil([&] {
        return std::count_if(reported.begin(), reported.end(), [](const std::string& p) { return p.ends_with(".txt"); }) ==
               1000;
    }));
    EXPECT_TRUE(staysQuiet());
    EXPECT_LE(cycles->size(), 1 + 3);
}

TEST_F(FolderWatchTest, TheCyclesOwnDownloadsAndFoldersStartNoCycle) {
    startLoop();
    svc->putFile(alice, "Docs/from-cloud/deep/report.txt", "remote", mtime);
    svc->putFile(alice, "Docs/top.txt", "remote", mtime);
    save("mine.txt", "local");  // wakes the loop; the same cycle downloads
    ASSERT_TRUE(waitUntil([&] { return fs::exists(local("from-cloud/deep/report.txt")) && fs::exists(local("top.txt")); }));
    ASSERT_TRUE(waitUntil([&] { return cycles->size() == 2; }));
    EXPECT_TRUE(staysQuiet());
    EXPECT_EQ(cycles->size(), 2);

    // The downloaded folders are watched like any other.
    save("from-cloud/deep/edited.txt", "new");
    EXPECT_TRUE(uploaded("from-cloud/deep/edited.txt", "new", 3));
}

// A name longer than the local file system allows cannot come down: the pass leaves it
// out and still downloads the rest, and what it wrote starts no cycle either.
TEST_F(FolderWatchTest, APassThatLeavesAPathOutStartsNoCycleWithItsWrites) {
    DesktopViewModel& m = startLoop();
    svc->putFile(alice, "Docs/" + std::string(300, 'n') + ".txt", "no room for this name", mtime);
    svc->putFile(alice, "Docs/down.txt", "remote", mtime);
    save("mine.txt", "local");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(local("down.txt")) && cycles->size() == 2; }));
    EXPECT_FALSE(m.errorMessage().isEmpty()) << "the pass did not leave the long name out";
    EXPECT_TRUE(staysQuiet());
    EXPECT_EQ(cycles->size(), 2);
}

TEST_F(FolderWatchTest, AFolderCreatedAfterTheWatchBeganIsWatched) {
    startLoop();
    fs::create_directories(local("later"));
    ASSERT_TRUE(waitUntil([&] { return svc->item(alice, "Docs/later").has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return cycles->size() == 2; }));
    save("later/inside/file.txt", "deep");
    EXPECT_TRUE(uploaded("later/inside/file.txt", "deep", 3));
}

// An editor's swap file comes and goes while the user types: no cycle for it, nor for a
// name the binding's own rules leave out, once the rules file that says so has synced.
TEST_F(FolderWatchTest, ChangesToPathsTheRulesLeaveOutStartNoCycle) {
    startLoop();
    save(".notes.txt.swp", "typing");
    save("~$report.docx", "owner");
    EXPECT_TRUE(staysQuiet()) << "a built-in pattern's file started a cycle";
    save(".zeluignore", "*.log\nbuild/\n!keep.log\n");
    ASSERT_TRUE(uploaded(".zeluignore", "*.log\nbuild/\n!keep.log\n", 2));
    ASSERT_TRUE(staysQuiet());
    save("run.log", "noise");
    save("build/out/a.o", "noise");
    fs::remove(local(".notes.txt.swp"));
    EXPECT_TRUE(staysQuiet()) << "a path the rules file leaves out started a cycle";
    save("keep.log", "wanted");
    EXPECT_TRUE(uploaded("keep.log", "wanted", 3));
    EXPECT_FALSE(svc->item(alice, "Docs/run.log").has_value());
}

// After the user confirms a folder put in place of the bound one, it is that folder the
// loop watches, not the one moved away.
TEST_F(FolderWatchTest, AReplacedAndConfirmedFolderIsWatched) {
    DesktopViewModel& m = startLoop();
    save("before.txt", "kept");
    ASSERT_TRUE(uploaded("before.txt", "kept", 2));
    const fs::path folder = docs.localPath;
    fs::rename(folder, folder.string() + ".away");
    fs::create_directory(folder);
    fs::copy_file(folder.string() + ".away/before.txt", folder / "before.txt");
    ASSERT_TRUE(waitUntil([&] { return cycles->size() == 3; }));  // it asks for confirmation
    m.confirmBindingFolder(QString::fromStdString(docs.id));
    save("after.txt", "seen");
    EXPECT_TRUE(uploaded("after.txt", "seen", 4));
    std::ofstream(folder.string() + ".away/elsewhere.txt") << "not ours";
    EXPECT_TRUE(staysQuiet()) << "the folder moved away is still watched";
    EXPECT_FALSE(svc->item(alice, "Docs/elsewhere.txt").has_value());
}

TEST_F(FolderWatchTest, AFolderBeyondTheWatchLimitIsToldOnceAndWaitsForThePause) {
    ControllerOptions options = watching();
    options.syncPause = std::chrono::milliseconds(300);
    options.maxWatchedFolders = 2;
    storeToken();
    docs = myDriveBinding("Docs", "Docs");
    fs::create_directories(local("a/b"));
    storeBindings({docs});
    DesktopViewModel& m = start(options);
    ASSERT_TRUE(waitFor(m, &DesktopViewModel::sharesRefreshFinished));
    QSignalSpy spy(&m, &DesktopViewModel::watchNotice);
    cycles = std::make_unique<QSignalSpy>(&m, &DesktopViewModel::cycleFinished);
    m.startSync();
    ASSERT_TRUE(waitUntil([&] { return cycles->size() >= 3; }));
    ASSERT_EQ(spy.size(), 1);
    const QString told = texts::scoped("My Drive / Docs", texts::watchProblem(WatchProblem::watchLimit,
                                                                             QString::fromStdString(docs.localPath), {}));
    EXPECT_EQ(spy[0][0].toString(), told);
    // The pause still carries the folder's changes.
    save("a/b/late.txt", "on the pause");
    EXPECT_TRUE(uploaded("a/b/late.txt", "on the pause", 0));
    EXPECT_EQ(spy.size(), 1);
}

TEST_F(FolderWatchTest, ALostEventQueueIsToldAndStartsOneFullCycle) {
    DesktopViewModel& m = startLoop();
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    int queueLimit = 0;
    limitFile >> queueLimit;
    ASSERT_GT(queueLimit, 0);
    // More events than the queue holds, with no turn of the event loop in between; what
    // stays is one file the lost events hid.
    for (int i = 0; i <= queueLimit; ++i) {
        save("churn.tmp", "x");
        fs::remove(local("churn.tmp"));
    }
    save("hidden.txt", "survivor");
    ASSERT_TRUE(uploaded("hidden.txt", "survivor", 2));
    ASSERT_EQ(notices->size(), 1);
    EXPECT_EQ((*notices)[0][0].toString(),
              texts::scoped("My Drive / Docs", texts::watchProblem(WatchProblem::overflow,
                                                                   QString::fromStdString(docs.localPath), {})));
    EXPECT_EQ(m.status(), texts::passSucceeded("My Drive / Docs"));
    EXPECT_TRUE(staysQuiet());
    EXPECT_EQ(cycles->size(), 2);
}

}  // namespace
