// Local scan against find(1) on the same tree, run side by side.
//
// Builds (once) a tree of 100,000 files in 10,000 folders, then alternates a
// SyncEngine-style scan (scanLocalFolder), the walk that only feeds the scan digest (what
// a due rescan of a settled binding does) and `find ROOT -printf '%s %T@\n'` (output to
// /dev/null), which visits and stats the same items. Prints the median wall time of each
// and the medians of the paired ratios against find, in wall time and in CPU time (user
// and system: what a scan costs an idle computer).
//
//   local_scan_bench [--rounds N] [--tree DIR]     # default DIR: /tmp/zelu-scan-bench-tree
//   local_scan_bench --scan-only DIR               # one scan, for timing from outside
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sync/local/LocalScan.h"
#include "sync/local/LocalPaths.h"
#include "sync/pass/ScanDigest.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTopFolders = 100;
constexpr int kSubfoldersEach = 99;  // 100 + 100 * 99 = 10,000 folders
constexpr int kFiles = 100000;

// The marker sits beside the tree so the tree holds exactly the items counted above.
void buildTree(const fs::path& root) {
    const fs::path marker = root.string() + ".complete";
    if (fs::exists(marker)) return;
    fs::remove_all(root);
    std::vector<fs::path> folders;
    for (int t = 0; t < kTopFolders; ++t) {
        fs::path top = root / ("folder-" + std::to_string(t));
        folders.push_back(top);
        for (int s = 0; s < kSubfoldersEach; ++s) folders.push_back(top / ("sub-" + std::to_string(s)));
    }
    for (const fs::path& folder : folders) fs::create_directories(folder);
    for (int i = 0; i < kFiles; ++i) {
        const fs::path& folder = folders[std::size_t(i) % folders.size()];
        std::ofstream(folder / ("file-" + std::to_string(i) + ".dat")) << std::string(std::size_t(i % 97), 'x');
    }
    std::ofstream(marker) << "";
}

double cpuSeconds(int who) {
    rusage used{};
    getrusage(who, &used);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(used.ru_utime) + seconds(used.ru_stime);
}

// Wall and CPU seconds of one run of `run`; `who` says whose CPU it spends.
struct Spent {
    double wall = 0, cpu = 0;
};
template <class Run>
Spent spent(int who, Run run) {
    const double cpu0 = cpuSeconds(who);
    const auto start = Clock::now();
    run();
    return {std::chrono::duration<double>(Clock::now() - start).count(), cpuSeconds(who) - cpu0};
}

std::string digestWalk(const fs::path& root) {
    zelu::FileDescriptor folder = zelu::openRootFolder(root);
    zelu::ScanDigest digest(folder.get());
    zelu::walkLocalFolder(folder.get(), root, [&digest](std::string_view path, bool isFolder, std::int64_t size,
                                                        std::int64_t mtimeNs) { digest.add(path, isFolder, size, mtimeNs); });
    return digest.finish();
}

double scanSeconds(const fs::path& root, std::size_t& items) {
    auto start = Clock::now();
    zelu::LocalSnapshot snapshot = zelu::scanLocalFolder(root);
    benchmark::DoNotOptimize(snapshot);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    items = snapshot.size();
    return seconds;
}

double findSeconds(const fs::path& root) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string rootText = root.string();
    char* argv[] = {const_cast<char*>("find"), rootText.data(), const_cast<char*>("-printf"),
                    const_cast<char*>("%s %T@\\n"), nullptr};
    auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "find", &actions, nullptr, argv, environ) != 0) {
        std::perror("find");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 9;
    fs::path tree = "/tmp/zelu-scan-bench-tree";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--tree")) tree = argv[i + 1];
        else if (!std::strcmp(argv[i], "--scan-only")) {
            std::size_t items = 0;
            scanSeconds(argv[i + 1], items);
            return items == 0;
        }
    }
    buildTree(tree);

    std::size_t items = 0;
    scanSeconds(tree, items);  // warm the caches for both
    findSeconds(tree);
    std::vector<double> scans, digests, finds, ratios, digestRatios, scanCPU, digestCPU;
    for (int r = 0; r < rounds; ++r) {
        const Spent scan = spent(RUSAGE_SELF, [&] { scanSeconds(tree, items); });
        const Spent digest = spent(RUSAGE_SELF, [&] { benchmark::DoNotOptimize(digestWalk(tree)); });
        const Spent find = spent(RUSAGE_CHILDREN, [&] { findSeconds(tree); });
        scans.push_back(scan.wall);
        digests.push_back(digest.wall);
        finds.push_back(find.wall);
        ratios.push_back(scan.wall / find.wall);
        digestRatios.push_back(digest.wall / find.wall);
        scanCPU.push_back(scan.cpu / find.cpu);
        digestCPU.push_back(digest.cpu / find.cpu);
    }
    auto spread = [](const std::vector<double>& v) {
        char text[64];
        std::snprintf(text, sizeof text, "median %.2f (min %.2f, max %.2f)", median(v), *std::min_element(v.begin(), v.end()),
                      *std::max_element(v.begin(), v.end()));
        return std::string(text);
    };
    std::printf("tree: %s (%zu items scanned)\n", tree.c_str(), items);
    std::printf("localSnapshot median %.1f ms, digest walk median %.1f ms, find -printf median %.1f ms, %d rounds\n",
                median(scans) * 1e3, median(digests) * 1e3, median(finds) * 1e3, rounds);
    std::printf("ratio scan/find, wall: %s; CPU: %s\n", spread(ratios).c_str(), spread(scanCPU).c_str());
    std::printf("ratio digest walk/find, wall: %s; CPU: %s\n", spread(digestRatios).c_str(), spread(digestCPU).c_str());
    return 0;
}
