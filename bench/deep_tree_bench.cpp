// First pass over a remote tree of nested folders, beside a flat tree of as many folders,
// run side by side on the stand-in service. A chain's listing holds every folder's whole
// path, so its size grows with the square of the depth; the time per listed megabyte
// stays level as the depth grows when no step reopens the whole chain for each folder. Folders below what the local system can hold
// are screened: the bench checks that the local chain stops at the deepest folder that
// fits, with nothing half made below it, and that a second pass has nothing to do.
//
//   deep_tree_bench [LEVELS...]   # default: 1000 2000 5000
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "service/DesktopAPI.h"
#include "service/Transport.h"
#include "sync/SyncEngine.h"
#include "sync/records/SyncErrors.h"
#include "testing/TestService.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::int64_t kTime = 1'600'000'000'000'000'000;

struct Run {
    double firstSeconds = 0, secondSeconds = 0;
    std::size_t skipped = 0, localFolders = 0, deepestLocal = 0, changedBySecond = 0;
};

zelu::SyncSummary passOf(zelu::SyncEngine& engine, std::size_t& skipped) {
    try {
        return engine.syncOnce();
    } catch (const zelu::PathsSkippedError& e) {
        skipped = e.skipped();
        return e.summary();
    }
}

// One binding over `folders` (a chain goes in as its deepest folder alone: the service
// makes the rest), imported in one request; the times of its first two passes.
Run runOnce(zelu::testing::TestService& svc, const fs::path& dir, const std::string& name,
            const std::vector<std::string>& folders) {
    const std::string user = svc.createUser(name, 1LL << 40);
    std::vector<zelu::testing::ImportEntry> items;
    for (const std::string& f : folders) items.push_back({f, "folder", {}, kTime});
    svc.importTree(user, items);
    const fs::path root = dir / name;
    fs::create_directories(root);
    zelu::DesktopAPI api(svc.baseURL(), svc.issueDeviceToken(user, "bench").token);
    zelu::SyncEngine engine(api, root);

    Run run;
    auto started = Clock::now();
    passOf(engine, run.skipped);
    run.firstSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::size_t skippedAgain = 0;
    started = Clock::now();
    const zelu::SyncSummary second = passOf(engine, skippedAgain);
    run.secondSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    run.changedBySecond = std::size_t(second.uploaded + second.downloaded + second.deleted + second.conflicts);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        ++run.localFolders;
        run.deepestLocal = std::max(run.deepestLocal, std::size_t(it.depth() + 1));
    }
    fs::remove_all(root);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> levels;
    for (int i = 1; i < argc; ++i) levels.push_back(std::atoi(argv[i]));
    if (levels.empty()) levels = {1000, 2000, 5000};
    const fs::path dir = fs::temp_directory_path() / ("zelu-deep-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "data");
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    zelu::testing::TestService svc({.dataDir = dir / "service", .startTimeout = std::chrono::milliseconds(120000)});
    zelu::Transport::configure({.extraCABundle = svc.caFile()});

    for (int n : levels) {
        std::string deep;
        std::vector<std::string> flat;
        for (int i = 0; i < n; ++i) {
            deep += (i ? "/d" : "d");
            flat.push_back("f" + std::to_string(i));
        }
        const Run d = runOnce(svc, dir, "deep" + std::to_string(n), {deep});
        const Run f = runOnce(svc, dir, "flat" + std::to_string(n), flat);
        // A chain of "d" pieces fits while root + "/" + path + a staging name stays below PATH_MAX.
        const std::size_t rootLength = (dir / ("deep" + std::to_string(n))).native().size();
        std::size_t fit = 0;
        while (fit < std::size_t(n) && rootLength + 1 + (2 * (fit + 1) - 1) + 1 + 55 < PATH_MAX) ++fit;
        const bool whole = d.localFolders == fit && d.deepestLocal == fit && d.skipped == (fit < std::size_t(n));
        // Every listed entry carries its whole path: the chain's listing grows with the square
        // of its depth, and so must any pass over it.
        const double listedMB = double(n) * double(n + 1) / 1e6;
        std::printf("%d levels (%.1f MB of listed paths): first pass %.2f s (%.2f s per MB), second %.2f s; flat %d "
                    "folders: first %.2f s, second %.2f s; local chain %zu of %zu that fit, %zu skip line(s), second "
                    "pass changed %zu: %s\n",
                    n, listedMB, d.firstSeconds, d.firstSeconds / listedMB, d.secondSeconds, n, f.firstSeconds,
                    f.secondSeconds, d.localFolders, fit, d.skipped, d.changedBySecond,
                    whole && d.changedBySecond == 0 ? "screened whole" : "NOT AS EXPECTED");
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    return 0;
}
