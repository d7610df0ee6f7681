// The batched flushes of fetched downloads: every download posted, from any thread, comes
// back to its own promise ready to be put in place; and dropping the flushes with
// downloads still queued leaves no staging file behind, whether each download was
// flushed before the drop or dropped with the queue.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sync/pass/DownloadFlushes.h"

namespace zelu {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder and an open descriptor of it for staging. The process id in the
// name keeps parallel runs apart, and a folder left under the same id is cleared first.
class DownloadFlushesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zelu-download-flushes-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        folder_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder_, 0);
    }
    void TearDown() override {
        ::close(folder_);
        fs::remove_all(dir_);
    }

    // A whole body for `name`, staged in the folder.
    StagedDownload staged(const std::string& name) {
        StagedDownload download =
            StagedDownload::create(DownloadTarget{{}, name, dir_ / name, {}, /*expectAbsent=*/true}, folder_);
        // The body is the file's own name, so a download that reached the wrong promise would show
        // in its content.
        download.write(name.data(), name.size());
        download.finish(1'700'000'000'000'000'000);
        return download;
    }

    // Lists every file, staging files included, sorted because directory order is unspecified.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& item : fs::directory_iterator(dir_)) found.push_back(item.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path dir_;
    int folder_ = -1;
};

TEST_F(DownloadFlushesTest, EveryDownloadPostedFromSeveralThreadsLandsWithItsOwnPromise) {
    constexpr int perThread = 50, threads = 4;
    // Sized before the threads start and never resized. Each thread fills only its own slots,
    // thread 1 those from 50 to 99, so no lock is needed.
    std::vector<std::future<StagedDownload>> landed(perThread * threads);
    {
        // Lives until all the futures have been read, because dropping it earlier could break the
        // promises of downloads still queued.
        DownloadFlushes flushes(2);
        std::vector<std::thread> posting;
        for (int t = 0; t < threads; ++t)
            posting.emplace_back([&, t] {
                for (int i = t * perThread; i < (t + 1) * perThread; ++i) {
                    auto promise = std::make_shared<std::promise<StagedDownload>>();
                    landed[std::size_t(i)] = promise->get_future();
                    flushes.post(staged("file-" + std::to_string(i)), promise);
                }
            });
        // Joining first makes sure that every slot holds its future before the loop below reads
        // it.
        for (std::thread& thread : posting) thread.join();
        for (int i = 0; i < perThread * threads; ++i) {
            StagedDownload download = landed[std::size_t(i)].get();
            ASSERT_TRUE(download.commit().committed()) << i;
        }
    }
    const std::vector<std::string> found = names();
    // Exactly 200 names means that each commit landed and no staging file was left beside them.
    ASSERT_EQ(found.size(), std::size_t(perThread * threads));
    for (int i = 0; i < perThread * threads; ++i) {
        const std::string name = "file-" + std::to_string(i);
        std::ifstream in(dir_ / name);
        std::stringstream body;
        body << in.rdbuf();
        EXPECT_EQ(body.str(), name);
    }
}

// One flusher gets 200 downloads and is dropped at once, so that some are still queued. Each
// future then holds either a flushed download, which is let go uncommitted, or a broken promise.
TEST_F(DownloadFlushesTest, DroppedWithDownloadsQueuedLeavesNoStagingFile) {
    std::vector<std::future<StagedDownload>> landed;
    {
        DownloadFlushes flushes(1);
        for (int i = 0; i < 200; ++i) {
            auto promise = std::make_shared<std::promise<StagedDownload>>();
            landed.push_back(promise->get_future());
            // The local pointer ends with each round, so a download dropped from the queue takes
            // the last reference to its promise along, and its future reports broken_promise.
            flushes.post(staged("file-" + std::to_string(i)), promise);
        }
    }
    int flushed = 0, dropped = 0;
    for (std::future<StagedDownload>& download : landed) {
        try {
            download.get();  // flushed before the drop, and now let go without a commit
            ++flushed;
        } catch (const std::future_error& error) {
            EXPECT_EQ(error.code(), std::future_errc::broken_promise);
            ++dropped;
        }
    }
    // Each download ended in one of the two ways; none was left waiting forever.
    EXPECT_EQ(flushed + dropped, 200);
    EXPECT_GT(dropped, 0) << "the drop came after every flush; the test shows nothing";
    landed.clear();
    EXPECT_EQ(names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zelu
