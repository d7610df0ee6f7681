// A reconcile pass with nothing to do, beside the floor it cannot beat, run side by side.
//
// The tree: 100,000 files in 10,000 folders, locally and on the stand-in service (seeded
// once through its admin interface into a kept data folder; later runs reuse both). A
// first pass writes the baseline; then each round times one pass against the floor: three
// stat walks of the tree with find(1) plus three fetches of the same tree listing with
// curl(1), each parsed with nlohmann::json. Prints the median of each, the median of the
// paired ratios pass/floor, and the peak memory of a process that runs one pass, less
// that of one that runs none, per tracked file.
//
//   pass_bench [--rounds N] [--files N] [--dir DIR]   # default: 100000 files, /tmp/zelu-pass-bench-N
//
// Seeding goes through the service's bulk import, 10,000 files a request; the kept data
// folder makes even that a one-time cost.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/DesktopAPI.h"
#include "service/Transport.h"
#include "sync/SyncEngine.h"
#include "testing/TestService.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 100 + 100 * 99 = 10,000 folders for 100,000 files; --files N scales both down.
int kTopFolders = 100;
constexpr int kSubfoldersEach = 99;
int kFiles = 100000;
constexpr std::int64_t kTime = 1'600'000'000'000'000'000;

std::vector<std::string> folderPaths() {
    std::vector<std::string> folders;
    for (int t = 0; t < kTopFolders; ++t) {
        std::string top = "folder-" + std::to_string(t);
        folders.push_back(top);
        for (int s = 0; s < kSubfoldersEach; ++s) folders.push_back(top + "/sub-" + std::to_string(s));
    }
    return folders;
}

std::string filePath(const std::vector<std::string>& folders, int i) {
    return folders[std::size_t(i) % folders.size()] + "/file-" + std::to_string(i) + ".dat";
}

std::string fileContent(int i) { return std::string(std::size_t(i % 97), 'x'); }

void buildLocalTree(const fs::path& root) {
    const fs::path marker = root.string() + ".complete";
    if (fs::exists(marker)) return;
    std::cerr << "building the local tree...\n";
    fs::remove_all(root);
    auto folders = folderPaths();
    for (const std::string& folder : folders) fs::create_directories(root / folder);
    const timespec times[2] = {{kTime / 1'000'000'000, 0}, {kTime / 1'000'000'000, 0}};
    for (int i = 0; i < kFiles; ++i) {
        fs::path file = root / filePath(folders, i);
        std::ofstream(file) << fileContent(i);
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
    std::ofstream(marker) << "";
}

struct Account {
    std::string user, token;
};

Account seedRemote(zelu::testing::TestService& svc, const fs::path& dir) {
    const fs::path marker = dir / "account.json";
    if (fs::exists(marker)) {
        auto j = nlohmann::json::parse(std::ifstream(marker));
        return {j.at("user"), j.at("token")};
    }
    std::cerr << "seeding the service (once)...\n";
    Account account{svc.createUser("bench", 1LL << 40), ""};
    account.token = svc.issueDeviceToken(account.user, "bench").token;
    auto folders = folderPaths();
    constexpr int kImportChunk = 10000;
    for (int first = 0; first < kFiles; first += kImportChunk) {
        std::vector<zelu::testing::ImportEntry> chunk;
        for (int i = first; i < std::min(kFiles, first + kImportChunk); ++i)
            chunk.push_back({filePath(folders, i), "file", fileContent(i), kTime});
        svc.importTree(account.user, chunk);
        std::cerr << "  " << first + int(chunk.size()) << "\n";
    }
    std::ofstream(marker) << nlohmann::json{{"user", account.user}, {"token", account.token}}.dump();
    return account;
}

// A child's peak memory, as it reports it itself through the file named by this variable.
// The child's rusage is no use: at exec Linux carries the spawning process's peak over
// into the child, so every child of this (large) process would read at least its size.
constexpr const char* kPeakFileVar = "ZELU_BENCH_PEAK_FILE";

void reportOwnPeak() {
    const char* file = std::getenv(kPeakFileVar);
    if (!file) return;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) std::ofstream(file) << std::stol(line.substr(6));
}

long reportedPeakKiB() {
    long kib = -1;
    std::ifstream(std::getenv(kPeakFileVar)) >> kib;
    if (kib < 0) {
        std::cerr << "the child reported no peak memory\n";
        std::exit(1);
    }
    return kib;
}

double runChild(std::vector<std::string> args, long* maxRssKiB = nullptr, bool quiet = true) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (maxRssKiB) fs::remove(std::getenv(kPeakFileVar));
    auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << argv[0] << " failed\n";
        std::exit(1);
    }
    if (maxRssKiB) *maxRssKiB = reportedPeakKiB();
    return seconds;
}

// Three stat walks and three fetched and parsed listings.
double floorSeconds(const fs::path& root, const std::string& url, const std::string& token, const std::string& ca,
                    const fs::path& scratch) {
    double total = 0;
    for (int i = 0; i < 3; ++i) total += runChild({"find", root.string(), "-printf", "%s %T@\\n"});
    const fs::path body = scratch / "listing.json";
    for (int i = 0; i < 3; ++i) {
        total += runChild({"curl", "-sf", "--cacert", ca, "-H", "Authorization: Bearer " + token, "-H",
                           "Accept: application/json", "-o", body.string(), url + "api/desktop/v1/tree"});
        auto start = Clock::now();
        std::ifstream in(body);
        nlohmann::json parsed = nlohmann::json::parse(in);
        if (parsed.at("entries").size() < std::size_t(kFiles)) {
            std::cerr << "listing too short\n";
            std::exit(1);
        }
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    return total;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Child modes: one pass, or nothing, for the peak-memory comparison and the timing.
int childMain(int argc, char** argv) {
    const std::string mode = argv[1];
    if (mode == "--noop") {
        reportOwnPeak();
        return 0;
    }
    if (argc < 6) return 2;
    zelu::Transport::configure({.extraCABundle = std::string(argv[4])});
    zelu::DesktopAPI api(argv[2], std::string(argv[3]));
    zelu::SyncEngine engine(api, argv[5]);
    zelu::SyncSummary s = engine.syncOnce();
    std::printf("%s\n", s.message().c_str());
    reportOwnPeak();
    return s.uploaded + s.downloaded + s.deleted + s.conflicts == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--pass") == 0 || std::strcmp(argv[1], "--noop") == 0))
        return childMain(argc, argv);
    int rounds = 5;
    fs::path dir;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--files") == 0) kFiles = std::max(100, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
    }
    kTopFolders = std::max(1, kFiles / 1000);
    if (dir.empty()) dir = "/tmp/zelu-pass-bench-" + std::to_string(kFiles);
    fs::create_directories(dir / "service");
    fs::create_directories(dir / "data");
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv(kPeakFileVar, (dir / "peak-kib").c_str(), 1);
    const fs::path root = dir / "root";
    buildLocalTree(root);

    zelu::testing::TestService svc({.chunkSize = 4 * 1024 * 1024, .dataDir = dir / "service", .demoUser = {},
                                    .startTimeout = std::chrono::milliseconds(120000)});
    Account account = seedRemote(svc, dir);
    const std::string self = fs::canonical("/proc/self/exe").string();
    const std::vector<std::string> pass = {self, "--pass", svc.baseURL(), account.token, svc.caFile(), root.string()};

    std::cerr << "first pass (writes the baseline)...\n";
    runChild(pass, nullptr, false);

    std::vector<double> passTimes, floorTimes, ratios;
    long passRss = 0, noopRss = 0;
    for (int r = 0; r < rounds; ++r) {
        double p = runChild(pass, &passRss);
        double f = floorSeconds(root, svc.baseURL(), account.token, svc.caFile(), dir);
        passTimes.push_back(p);
        floorTimes.push_back(f);
        ratios.push_back(p / f);
        std::printf("round %d: pass %.3f s, floor %.3f s, ratio %.2f\n", r + 1, p, f, p / f);
    }
    runChild({self, "--noop"}, &noopRss);
    std::printf("median pass %.3f s, median floor %.3f s, median ratio %.2f (aim: at most 1.50)\n", median(passTimes),
                median(floorTimes), median(ratios));
    std::printf("peak memory of a pass: %ld KiB (a process doing nothing: %ld KiB), %.0f bytes per tracked file "
                "(aim: under 1024)\n",
                passRss, noopRss, double(passRss - noopRss) * 1024.0 / kFiles);
    return 0;
}
