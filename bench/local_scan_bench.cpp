// Local scan against find(1) on the same tree, run side by side.
//
// Builds (once) a tree of 100,000 files in 10,000 folders, then alternates a
// SyncEngine-style scan (scanLocalFolder) with `find ROOT -printf '%s %T@\n'` (output to
// /dev/null), which visits and stats the same items. Prints the median of each and the
// median of the paired ratios scan/find.
//
//   local_scan_bench [--rounds N] [--tree DIR]     # default DIR: /tmp/zelu-scan-bench-tree
//   local_scan_bench --scan-only DIR               # one scan, for timing from outside
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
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
    std::vector<double> scans, finds, ratios;
    for (int r = 0; r < rounds; ++r) {
        double scan = scanSeconds(tree, items);
        double find = findSeconds(tree);
        scans.push_back(scan);
        finds.push_back(find);
        ratios.push_back(scan / find);
    }
    std::printf("tree: %s (%zu items scanned)\n", tree.c_str(), items);
    std::printf("localSnapshot median %.1f ms, find -printf median %.1f ms, %d rounds\n", median(scans) * 1e3,
                median(finds) * 1e3, rounds);
    std::printf("ratio scan/find: median %.2f (min %.2f, max %.2f)\n", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
