// How the transfer monitor counts a pass's transfers against the plan the pass tells:
// reports come as the transport's observers give them, from threads of their own.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/TransferMonitor.h"
#include "service/TransferProgress.h"

using namespace zelu;

namespace {

class PassTransfersTest : public ::testing::Test {
protected:
    TransferMonitor monitor{std::chrono::milliseconds(5)};

    // Lets the main thread take over what the reports left, until nothing is left.
    void settle() {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    static void download(const std::string& path, std::int64_t size, std::vector<std::int64_t> steps) {
        const ProgressObserver observer = transfer_progress::forDownload(path, size);
        ASSERT_TRUE(observer);
        for (std::int64_t done : steps) observer(done, size);
    }
    PassTransfers shown() const { return monitor.pass().value_or(PassTransfers{-1, -1, -1, -1}); }
};

}  // namespace

TEST_F(PassTransfersTest, FilesAndBytesCountOnceEachTowardsThePlan) {
    transfer_progress::planned({.files = 3, .bytes = 600});
    settle();
    EXPECT_EQ(shown(), (PassTransfers{0, 3, 0, 600}));

    download("a.bin", 100, {40, 40, 100, 100});  // the last report repeated
    settle();
    EXPECT_EQ(shown(), (PassTransfers{1, 3, 100, 600}));

    // A download tried again from its start moves nothing new until it passes where it was.
    download("b.bin", 200, {150});
    download("b.bin", 200, {50, 120});
    settle();
    EXPECT_EQ(shown(), (PassTransfers{1, 3, 250, 600}));

    // An upload reports by chunks; its offset counts as moved.
    transfer_progress::uploadOpened("u1", "c.bin", 300, 100);
    for (std::int64_t chunk = 0; chunk < 3; ++chunk) {
        const ProgressObserver observer = transfer_progress::forChunk("u1", chunk);
        observer(50, 100);
        observer(100, 100);
    }
    transfer_progress::uploadClosed("u1");
    download("b.bin", 200, {200});
    settle();
    EXPECT_EQ(shown(), (PassTransfers{3, 3, 600, 600}));
}

TEST_F(PassTransfersTest, ReportsFromManyThreadsAddUp) {
    constexpr int files = 40;
    transfer_progress::planned({.files = files, .bytes = files * 1000});
    std::vector<std::thread> workers;
    for (int i = 0; i < files; ++i)
        workers.emplace_back([i] { download("f" + std::to_string(i), 1000, {100, 500, 999, 1000}); });
    for (auto& worker : workers) worker.join();
    settle();
    EXPECT_EQ(shown(), (PassTransfers{files, files, files * 1000, files * 1000}));
}

TEST_F(PassTransfersTest, TheCountNeverPassesThePlanNorOutlivesThePass) {
    struct Case {
        const char* name;
        TransferPlan plan;
        std::int64_t size;  // of the one file reported
        std::optional<PassTransfers> expected;
    };
    const std::vector<Case> cases = {
        {"a file that grew since the scan", {1, 100}, 150, PassTransfers{1, 1, 100, 100}},
        {"more files than planned", {1, 500}, 0, PassTransfers{1, 1, 300, 500}},
        {"a plan without transfers shows nothing", {0, 0}, 100, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        monitor.clear();
        transfer_progress::planned(c.plan);
        if (c.size > 0) {
            download("x.bin", c.size, {c.size});
        } else {
            download("y.bin", 100, {100});
            download("z.bin", 200, {200});
        }
        settle();
        EXPECT_EQ(monitor.pass(), c.expected);
    }

    // Reports after the pass ended, or before any plan, count for nothing.
    monitor.clear();
    download("late.bin", 100, {100});
    settle();
    EXPECT_FALSE(monitor.pass().has_value());
}

TEST_F(PassTransfersTest, ANewPlanStartsTheCountAfresh) {
    transfer_progress::planned({2, 200});
    download("a.bin", 100, {100});
    transfer_progress::planned({1, 100});
    download("a.bin", 100, {100});  // the same path in the next pass counts again
    settle();
    EXPECT_EQ(shown(), (PassTransfers{1, 1, 100, 100}));
}
