// The pass while the local folder moves under it, against the stand-in service: a folder
// swapped for a link again and again while downloads run, edits saved while a download
// is held, download staging files left behind, and bodies whose length is not the listed
// size. Whatever the timing, nothing outside the root changes and no edit is lost.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include "service/Errors.h"
#include "service/ServiceTexts.h"
#include "support/HeldRequest.h"
#include "support/PassChecks.h"
#include "support/PassWorld.h"
#include "sync/local/LocalPaths.h"
#include "sync/records/SyncErrors.h"
#include "sync/records/SyncTexts.h"

namespace zelu::testing {
namespace {

namespace fs = std::filesystem;
namespace t = texts;
constexpr std::int64_t kTime = 1'600'000'000'000'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;  // times closer than about 256 ns read as one

class PassRaces : public PassTest {
protected:
    void TearDown() override {
        useKernelPathResolution(true);
        PassTest::TearDown();
    }
};

// Swaps root/d for a link to `outside` and back, as fast as it can, until stopped.
class LinkSwapper {
public:
    LinkSwapper(fs::path folder, fs::path outside)
        : folder_(std::move(folder)), aside_(folder_.string() + ".aside"), outside_(std::move(outside)),
          thread_([this] { run(); }) {}
    ~LinkSwapper() { stop(); }

    // Stops and puts the real folder back in place.
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        std::error_code ignored;
        if (fs::is_symlink(folder_, ignored)) fs::remove(folder_, ignored);
        if (fs::exists(aside_, ignored)) {
            fs::remove_all(folder_, ignored);  // one the pass made meanwhile
            fs::rename(aside_, folder_, ignored);
        }
    }
    int swaps() const { return swaps_; }

private:
    void run() {
        std::minstd_rand random(std::random_device{}());
        while (!stop_) {
            if (::rename(folder_.c_str(), aside_.c_str()) == 0) {
                if (::symlink(outside_.c_str(), folder_.c_str()) == 0) {
                    ++swaps_;
                    pause(random);
                    ::unlink(folder_.c_str());
                }
                ::rename(aside_.c_str(), folder_.c_str());
            }
            pause(random);
        }
    }
    static void pause(std::minstd_rand& random) {
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
    }

    fs::path folder_, aside_, outside_;
    std::atomic<bool> stop_{false};
    std::atomic<int> swaps_{0};
    std::thread thread_;
};

TEST_F(PassRaces, AFolderSwappedForALinkNeverLetsAStepOutOfTheRoot) {
    struct Case {
        const char* name;
        bool kernelResolution;
        int heldMs;  // each download held this long, widening the window; 0: none
        int attempts;
    };
    const Case cases[] = {
        {"kernel resolution", true, 0, 40},
        {"kernel resolution, downloads held", true, 20, 15},
        {"folder-by-folder walk", false, 0, 40},
        {"folder-by-folder walk, downloads held", false, 20, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useKernelPathResolution(c.kernelResolution);
        PassWorld w(*service, Binding::Writable);
        fs::create_directories(w.outside());
        std::ofstream(w.outside() / "f.txt") << "outside";
        const Tree outsideBefore = scanTree(w.outside());
        w.putRemote("d/f.txt", "v0");
        w.pass();

        const auto started = std::chrono::steady_clock::now();
        int refused = 0, swaps = 0;
        for (int i = 1; i <= c.attempts; ++i) {
            w.putRemote("d/f.txt", "v" + std::to_string(i));
            w.putRemote("d/new" + std::to_string(i) + ".txt", "new");
            if (c.heldMs) service->injectFault({.method = "GET", .pathRegex = "/files$", .count = 0,
                                                .kind = FaultKind::Delay, .delayMs = c.heldMs});
            LinkSwapper swapper(w.root() / "d", w.outside());
            try {
                w.pass();
            } catch (const UnsafeLocalPathError&) {
                ++refused;
            } catch (const PathsSkippedError& e) {
                // A link in the way of one path leaves that path out of the pass.
                for (const FileSyncStatus& line : e.summary().fileStatuses)
                    if (line.detail == texts::linkInTheWayDetail) {
                        ++refused;
                        break;
                    }
            } catch (const std::exception&) {
                // The folder came and went under the pass; any clean stop will do.
            }
            swapper.stop();
            swaps += swapper.swaps();
            service->clearFaults();
            ASSERT_EQ(scanTree(w.outside()), outsideBefore) << "attempt " << i << " wrote outside the root";
            std::set<std::string> beside;
            for (const auto& item : fs::directory_iterator(w.root().parent_path())) beside.insert(item.path().filename());
            ASSERT_EQ(beside, (std::set<std::string>{"root", "outside"})) << "attempt " << i;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("[ race ] %s: %d attempts, %d swaps, %d refused as unsafe, %.1f s\n", c.name, c.attempts, swaps,
                    refused, seconds);
        EXPECT_GT(refused, 0) << "the swaps never met a step: the race was not run";
    }
}

// An edit saved while the download that would replace the file is on its way wins: the
// download is dropped, and the next pass keeps both versions as a conflict does.
TEST_F(PassRaces, AnEditSavedDuringADownloadIsNeverOverwritten) {
    struct Case {
        const char* name;
        bool syncedBefore;  // the file was in sync before the remote change
        Lines nextPass;
    };
    const Case cases[] = {
        {"a file changed remotely", true, {{"a.txt", line(t::conflict, t::conflictDetail)}}},
        {"a file new remotely, made locally meanwhile", false,
         {{"a.txt", line(t::initialConflict, t::initialConflictDetail)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassWorld w(*service, Binding::Writable);
        if (c.syncedBefore) {
            w.putRemote("a.txt", "old", kTime);
            w.pass();
        }
        w.putRemote("a.txt", "remote edit", kTime + kSecond);
        SyncSummary held;
        whileHeld(
            *service, {.method = "GET", .pathRegex = "/files$"}, [&] { held = w.pass(); },
            [&] { w.putLocal("a.txt", "my newest words", kTime + 2 * kSecond); });
        EXPECT_EQ(linesOf(held), Lines{}) << "the path is left to the next pass";
        EXPECT_EQ(w.localTree(), (Tree{{"a.txt", "my newest words"}}));
        EXPECT_EQ(w.recoveryTree(), Tree{});
        for (const auto& item : fs::directory_iterator(w.root()))
            EXPECT_FALSE(item.path().filename().string().starts_with(".zelu-download-")) << "staging left";

        SyncSummary next = w.pass();
        EXPECT_EQ(linesOf(next), c.nextPass);
        EXPECT_EQ(w.localTree(), (Tree{{"a.txt", "remote edit"}}));
        EXPECT_EQ(w.remoteTree(), w.localTree());
        EXPECT_EQ(w.recoveryTree(), (Tree{{"local-conflicts", "/"}, {"local-conflicts/a.txt", "my newest words"}}));
    }
}

// A file rewritten while its chunks travel, or deleted while its upload is opened, is
// not completed from a version that never existed; the pass goes on, and the next one
// settles the path: it uploads the version the user kept, or carries the deletion over.
TEST_F(PassRaces, AFileChangedDuringItsUploadReachesTheServiceWhole) {
    struct Case {
        const char* name;
        FaultSpec held;
        std::function<void(PassWorld&)> change;
        std::string nextLine;  // of a.txt in the next pass
        Tree settled;          // both sides after it
    };
    const Case cases[] = {
        {"rewritten while the chunks travel", {.method = "PUT", .pathRegex = "/uploads/"},
         [](PassWorld& w) { w.putLocal("a.txt", "BBBB", kTime + 2 * kSecond); }, line(t::uploaded),
         Tree{{"a.txt", "BBBB"}, {"b.txt", "beside"}}},
        {"deleted while the upload is opened", {.method = "POST", .pathRegex = "/uploads/init$"},
         [](PassWorld& w) { w.removeLocal("a.txt"); }, line(t::movedToTrash), Tree{{"b.txt", "beside"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassWorld w(*service, Binding::Writable);
        w.putRemote("a.txt", "first", kTime);
        w.putRemote("b.txt", "beside", kTime);
        w.pass();
        w.putLocal("a.txt", "AAAA", kTime + kSecond);
        SyncSummary held;
        whileHeld(*service, c.held, [&] { held = w.pass(); }, [&] { c.change(w); });
        EXPECT_EQ(linesOf(held), (Lines{{"b.txt", line(t::inSync)}}));
        EXPECT_EQ(w.remoteTree(), (Tree{{"a.txt", "first"}, {"b.txt", "beside"}})) << "nothing completed";
        EXPECT_TRUE(w.manifest().pendingUploads.empty());

        EXPECT_EQ(linesOf(w.pass()), (Lines{{"a.txt", c.nextLine}, {"b.txt", line(t::inSync)}}));
        EXPECT_EQ(w.remoteTree(), c.settled);
        EXPECT_EQ(w.localTree(), w.remoteTree());
        EXPECT_EQ(countersOf(w.pass()), (Counters{.same = int(w.localTree().size())}));
    }
}

// Staging files are the client's: a stale one is removed at the start of a pass, never
// uploaded, and one listed by the service is never fetched.
TEST_F(PassRaces, DownloadStagingFilesAreNeverCarried) {
    PassWorld w(*service, Binding::Writable);
    const std::string stale = ".zelu-download-0A1B2C3D-0000-4000-8000-000000000000.tmp";
    w.putLocal(stale, "partial");
    w.putLocal("sub/" + stale, "partial");
    const std::string folder = ".zelu-download-0A1B2C3D-0000-4000-8000-0000000000FF.tmp";
    w.makeLocalFolder(folder);                 // only files are swept
    w.putLocal(".zelu-download-notes.tmp", "a user's own name");
    w.putRemote("r/" + stale, "someone's partial");
    w.putRemote("kept.txt", "kept");

    SyncSummary s = w.pass();
    EXPECT_EQ(linesOf(s), (Lines{{"r", line(t::folderDownload)},
                                 {"sub", line(t::folderUpload)},
                                 {".zelu-download-notes.tmp", line(t::uploaded)},
                                 {"kept.txt", line(t::downloaded)}}));
    EXPECT_EQ(w.localTree(), (Tree{{folder, "/"},
                                   {".zelu-download-notes.tmp", "a user's own name"},
                                   {"kept.txt", "kept"},
                                   {"r", "/"},
                                   {"sub", "/"}}));
    EXPECT_EQ(w.remoteTree(), (Tree{{".zelu-download-notes.tmp", "a user's own name"},
                                    {"kept.txt", "kept"},
                                    {"r", "/"},
                                    {"r/" + stale, "someone's partial"},
                                    {"sub", "/"}}));
}

// A body longer or shorter than the listed size is not kept: the path fails with a line
// giving both lengths, the pass says so, and once the service and its listing agree the
// file comes down.
TEST_F(PassRaces, ADownloadOfAnotherLengthThanListedFailsThatPath) {
    for (std::int64_t listedSize : {std::int64_t(3), std::int64_t(50)}) {
        SCOPED_TRACE(listedSize);
        PassWorld w(*service, Binding::Writable);
        w.putRemote("a.txt", "twelve bytes", kTime);
        w.putRemote("b.txt", "after a", kTime);
        const std::string etag = service->item(w.owner(), "a.txt")->etag;
        const std::string etagB = service->item(w.owner(), "b.txt")->etag;
        service->injectFault(firstListingReplacedBy({{.path = "a.txt", .size = listedSize, .mtimeNs = kTime, .etag = etag},
                                                     {.path = "b.txt", .size = 7, .mtimeNs = kTime, .etag = etagB}}));
        const std::string why = listedSize < 12 ? texts::downloadTooLong(listedSize)
                                                : texts::downloadLengthMismatch(12, listedSize);
        try {
            w.pass();
            ADD_FAILURE() << "the pass reported success";
        } catch (const PathsSkippedError& e) {
            EXPECT_EQ(e.skipped(), 1u);
            EXPECT_EQ(linesOf(e.summary()), (Lines{{"a.txt", line(t::pathSkipped, why)}, {"b.txt", line(t::downloaded)}}));
        }
        EXPECT_EQ(w.localTree(), (Tree{{"b.txt", "after a"}})) << "nothing committed, no staging file left";
        w.waitOutRetryDelays();
        EXPECT_EQ(linesOf(w.pass()), (Lines{{"a.txt", line(t::downloaded)}, {"b.txt", line(t::inSync)}}));
        EXPECT_EQ(w.localTree(), (Tree{{"a.txt", "twelve bytes"}, {"b.txt", "after a"}}));
    }
}

}  // namespace
}  // namespace zelu::testing
