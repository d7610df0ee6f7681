// What one permanently failing file costs a binding: a tree of N files (1,000 by default,
// in folders of 100) against the stand-in service, one of them failing every request
// for good, once as a download (500: a damaged file on the service) and once as an
// upload (400 at the upload's start: a name or type the service refuses).
//
// For each direction it prints the passes and requests until every other file is in
// sync, then runs the automatic loop's passes, one every 30 s of the engine's clock
// (moved forward, so hours take seconds), and prints per hour the loop's wall time, the
// requests that name the failing path, the requests of every kind, and the listings
// sent in full and answered "not modified", from the stand-in's request log. As in the loop, each pass
// is told whether the bound folder changed since the last one began by a change
// watcher on it and the loop's change tracker (their own writes included); with
// --no-watcher every pass looks at the folder in full. The full scan due every 10
// minutes runs on the real clock, so it never falls due in these hours.
//
//   path_failure_bench [--files N] [--hours H] [--no-watcher]
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "service/DesktopAPI.h"
#include "service/Transport.h"
#include "sync/SyncEngine.h"
#include "sync/records/SyncErrors.h"
#include "sync/watch/ChangeTracker.h"
#include "sync/watch/ChangeWatcher.h"
#include "testing/TestService.h"

namespace {

namespace fs = std::filesystem;
using zelu::testing::TestService;

constexpr std::int64_t kTime = 1'600'000'000'000'000'000;
constexpr std::chrono::seconds kLoopPause{30};

std::string filePath(int i) { return "folder-" + std::to_string(i / 100) + "/file-" + std::to_string(i) + ".dat"; }

// Requests of the log that name `path`: in the query (downloads, deletions) or the body
// (upload starts, folders).
int naming(const std::vector<zelu::testing::LoggedRequest>& log, const std::string& path) {
    int count = 0;
    for (const auto& r : log) {
        bool named = r.body.is_object() && r.body.contains("path") && r.body["path"] == path;
        for (const auto& [name, value] : r.query) named = named || (name == "path" && value == path);
        count += named;
    }
    return count;
}

// Listings of the log answered with `status`.
int listings(const std::vector<zelu::testing::LoggedRequest>& log, int status) {
    int count = 0;
    for (const auto& r : log) count += r.method == "GET" && r.path.ends_with("/tree") && r.status == status;
    return count;
}

// What the loop knows of the bound folder between passes: the watcher's changes, set
// aside by the tracker as each pass covers them.
class FolderChanges {
public:
    FolderChanges(const fs::path& root, bool watch) {
        if (!watch) return;
        watcher_ = zelu::makeChangeWatcher();
        if (watcher_->watchTree(kTree, root).ok()) tracker_.watching(kTree);
    }
    zelu::PassHints starting() {
        read();
        const zelu::PassHints hints{.localUnchanged = watcher_ && tracker_.unchangedSinceLastPass(kTree)};
        tracker_.passStarting(kTree);
        return hints;
    }
    void ended(const zelu::SyncSummary* summary) {
        read();
        std::vector<std::string> handled;
        if (summary)
            for (const zelu::FileSyncStatus& line : summary->fileStatuses) handled.push_back(line.path);
        tracker_.passEnded(kTree, handled, summary != nullptr);
    }

private:
    static constexpr const char* kTree = "bench";
    void read() {
        if (!watcher_) return;
        for (const zelu::TreeChange& change : watcher_->readChanges()) tracker_.note(change, zelu::ChangeTracker::Clock::now());
    }
    std::unique_ptr<zelu::ChangeWatcher> watcher_;
    zelu::ChangeTracker tracker_;
};

struct Direction {
    const char* name;
    bool download;
};

void run(TestService& svc, const fs::path& dir, const Direction& direction, int files, int hours, bool watch) {
    const std::string user = svc.createUser(std::string("bench-") + direction.name, 1LL << 40);
    const std::string token = svc.issueDeviceToken(user, "bench").token;
    const fs::path root = dir / direction.name;
    fs::create_directories(root);
    const int failingIndex = files / 2;
    const std::string failing = filePath(failingIndex);
    if (direction.download) {
        std::vector<zelu::testing::ImportEntry> items;
        for (int i = 0; i < files; ++i) items.push_back({.path = filePath(i), .content = "content " + std::to_string(i), .mtimeNs = kTime});
        svc.importTree(user, items);
        svc.injectFault({.method = "GET", .pathRegex = "/files$", .queryRegex = "(^|&)path=" + failing + "(&|$)", .count = 0,
                         .status = 500, .body = R"({"detail":"damaged"})"});
    } else {
        for (int i = 0; i < files; ++i) {
            fs::create_directories((root / filePath(i)).parent_path());
            std::ofstream(root / filePath(i)) << "content " << i;
        }
        svc.injectFault({.method = "POST", .pathRegex = "/uploads/init$", .bodyRegex = "\"path\":\"" + failing + "\"",
                         .count = 0, .status = 400, .body = R"({"detail":"refused"})"});
    }

    zelu::DesktopAPI api(svc.baseURL(), token, std::nullopt, std::nullopt);
    zelu::SyncEngine engine(api, root, false, direction.name);
    std::chrono::seconds ahead{0};
    engine.setClock([&] { return std::chrono::system_clock::now() + ahead; });
    FolderChanges changes(root, watch);
    auto pass = [&] {
        const zelu::PassHints hints = changes.starting();
        try {
            const zelu::SyncSummary summary = engine.syncOnce(hints);
            changes.ended(&summary);
            return true;
        } catch (const zelu::PathsSkippedError& e) {
            changes.ended(&e.summary());  // the failing file was left out
            return false;
        } catch (...) {
            changes.ended(nullptr);
            throw;
        }
    };
    auto othersInSync = [&] {
        std::set<std::string> remote;
        for (const auto& item : svc.list(user)) remote.insert(item.path);
        int synced = 0;
        for (int i = 0; i < files; ++i)
            if (i != failingIndex && fs::exists(root / filePath(i)) && remote.contains(filePath(i))) ++synced;
        return synced == files - 1;
    };

    svc.clearRequestLog();
    int passes = 0;
    while (passes < 20 && !othersInSync()) {
        pass();
        ++passes;
        ahead += kLoopPause;
    }
    const auto first = svc.requestLog();
    std::cout << direction.name << ": the other " << files - 1 << " files in sync after " << passes << " pass(es), "
              << first.size() << " requests (" << naming(first, failing) << " naming the failing file)" << std::endl;

    for (int hour = 1; hour <= hours; ++hour) {
        svc.clearRequestLog();
        const auto began = std::chrono::steady_clock::now();
        int loopPasses = 0;
        for (auto t = kLoopPause; t <= std::chrono::hours(1); t += kLoopPause, ++loopPasses) {
            pass();
            ahead += kLoopPause;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
        const auto log = svc.requestLog();
        std::cout << "  hour " << hour << ": " << loopPasses << " loop passes in " << took.count() << " s, " << log.size()
                  << " requests, "
                  << naming(log, failing) << " naming the failing file, " << listings(log, 200)
                  << " listings in full, " << listings(log, 304) << " not modified" << std::endl;
    }
    svc.clearFaults();
}

}  // namespace

int main(int argc, char** argv) {
    int files = 1000, hours = 3;
    bool watch = true;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--no-watcher") watch = false;
        else if (option == "--files" && i + 1 < argc) files = std::max(2, std::atoi(argv[++i]));
        else if (option == "--hours" && i + 1 < argc) hours = std::max(1, std::atoi(argv[++i]));
    }
    char scratch[] = "/tmp/path-failure-bench.XXXXXX";
    if (!::mkdtemp(scratch)) return 1;
    const fs::path dir = scratch;
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    {
        TestService svc;
        zelu::Transport::configure({.extraCABundle = svc.caFile()});
        for (const Direction& direction : {Direction{"download", true}, Direction{"upload", false}})
            run(svc, dir, direction, files, hours, watch);
    }
    fs::remove_all(dir);
    return 0;
}
