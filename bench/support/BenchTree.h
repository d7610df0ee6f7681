// Shared pieces of the pass benchmarks: the seeded tree (locally and on the stand-in
// service, kept in a data folder between runs), child processes that time themselves
// and report their own peak memory, and medians.
//
//   BenchTree tree(100000);                       // 100,000 files in 10,000 folders
//   tree.buildLocal(dir / "root");
//   Account account = tree.seedRemote(svc, dir);
//   double seconds = runChild({"find", root}, &peakKiB);
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "testing/TestService.h"

extern char** environ;

namespace zelu::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kTime = 1'600'000'000'000'000'000;

// files/1000 top folders of 99 subfolders each: 100,000 files in 10,000 folders.
class BenchTree {
public:
    explicit BenchTree(int files) : files_(files), topFolders_(std::max(1, files / 1000)) {
        for (int t = 0; t < topFolders_; ++t) {
            std::string top = "folder-" + std::to_string(t);
            folders_.push_back(top);
            for (int s = 0; s < 99; ++s) folders_.push_back(top + "/sub-" + std::to_string(s));
        }
    }

    int files() const { return files_; }
    const std::vector<std::string>& folders() const { return folders_; }
    std::string filePath(int i) const {
        return folders_[std::size_t(i) % folders_.size()] + "/file-" + std::to_string(i) + ".dat";
    }
    static std::string fileContent(int i) { return std::string(std::size_t(i % 97), 'x'); }

    void buildLocal(const fs::path& root) const {
        const fs::path marker = root.string() + ".complete";
        if (fs::exists(marker)) return;
        std::cerr << "building the local tree...\n";
        fs::remove_all(root);
        for (const std::string& folder : folders_) fs::create_directories(root / folder);
        const timespec times[2] = {{kTime / 1'000'000'000, 0}, {kTime / 1'000'000'000, 0}};
        for (int i = 0; i < files_; ++i) {
            fs::path file = root / filePath(i);
            std::ofstream(file) << fileContent(i);
            ::utimensat(AT_FDCWD, file.c_str(), times, 0);
        }
        std::ofstream(marker) << "";
    }

    struct Account {
        std::string user, token;
    };

    // An account holding the tree, seeded once through the bulk import.
    Account seedRemote(testing::TestService& svc, const fs::path& dir, const std::string& name = "bench") const {
        const fs::path marker = dir / (name == "bench" ? std::string("account.json") : name + "-account.json");
        if (fs::exists(marker)) {
            auto j = nlohmann::json::parse(std::ifstream(marker));
            return {j.at("user"), j.at("token")};
        }
        std::cerr << "seeding the service (once)...\n";
        Account account{svc.createUser(name, 1LL << 40), ""};
        account.token = svc.issueDeviceToken(account.user, "bench").token;
        constexpr int kImportChunk = 10000;
        for (int first = 0; first < files_; first += kImportChunk) {
            std::vector<testing::ImportEntry> chunk;
            for (int i = first; i < std::min(files_, first + kImportChunk); ++i)
                chunk.push_back({filePath(i), "file", fileContent(i), kTime});
            svc.importTree(account.user, chunk);
            std::cerr << "  " << first + int(chunk.size()) << "\n";
        }
        std::ofstream(marker) << nlohmann::json{{"user", account.user}, {"token", account.token}}.dump();
        return account;
    }

private:
    int files_;
    int topFolders_;
    std::vector<std::string> folders_;
};

// A child's peak memory, as it reports it itself through the file named by this variable.
// The child's rusage is no use: at exec Linux carries the spawning process's peak over
// into the child, so every child of a large process would read at least its size.
constexpr const char* kPeakFileVar = "ZELU_BENCH_PEAK_FILE";

inline void reportOwnPeak() {
    const char* file = std::getenv(kPeakFileVar);
    if (!file) return;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) std::ofstream(file) << std::stol(line.substr(6));
}

inline long reportedPeakKiB() {
    long kib = -1;
    std::ifstream(std::getenv(kPeakFileVar)) >> kib;
    if (kib < 0) {
        std::cerr << "the child reported no peak memory\n";
        std::exit(1);
    }
    return kib;
}

// Runs a program to its end and gives its wall time; exits when it ends with a status
// other than those accepted.
inline double runChild(std::vector<std::string> args, long* peakKiB = nullptr, bool quiet = true,
                       const std::vector<int>& accepted = {0}) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (peakKiB) fs::remove(std::getenv(kPeakFileVar));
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
    if (!WIFEXITED(status) || std::find(accepted.begin(), accepted.end(), WEXITSTATUS(status)) == accepted.end()) {
        std::cerr << argv[0] << " failed\n";
        std::exit(1);
    }
    if (peakKiB) *peakKiB = reportedPeakKiB();
    return seconds;
}

// What curl trusts in a floor run: the system's certificates, where libcurl looks for them
// by default, and the stand-in's, as the client trusts them.
inline fs::path floorTrust(const fs::path& dir, const std::string& serviceCA) {
    const fs::path bundle = dir / "floor-trust.pem";
    std::ofstream out(bundle, std::ios::binary | std::ios::trunc);
    const char* system = curl_version_info(CURLVERSION_NOW)->cainfo;
    for (const std::string& file : {std::string(system ? system : "/etc/ssl/certs/ca-certificates.crt"), serviceCA})
        out << std::ifstream(file, std::ios::binary).rdbuf() << "\n";
    return bundle;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline bool onPath(const std::string& program) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (::access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
    return false;
}

}  // namespace zelu::bench
