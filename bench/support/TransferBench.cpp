/*
 * Puts curl and in-process work on the same scale, a RunCost of wall and CPU seconds.
 * writeCurlConfig has to run first: runCurlConfig starts curl on that file, counts the requests in
 * it and demands as many 2xx status lines from curl's standard output. The costs of a round go to
 * printRound and, collected over the rounds, to printSummary, which pairs them by index. A step
 * that calls fail ends the process, so its figures never get printed.
 */
#include "TransferBench.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

extern char** environ;

namespace zelu::bench {

namespace fs = std::filesystem;

namespace {

double cpuOf(const rusage& usage) {
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Quoted for a curl config file: inside double quotes only \ and " need escaping.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// curl exits with 0 even when the server answers 404, so the codes are checked here. 204 passes,
// 404 fails, and so does 000, which curl writes when no reply came. The count catches requests
// that left no line.
void checkStatuses(const fs::path& statusFile, std::size_t expected) {
    std::ifstream in(statusFile);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line); ++count)
        if (line.size() != 3 || line[0] != '2') fail("curl got HTTP " + line + " (request " + std::to_string(count + 1) + ")");
    if (count != expected) fail("curl answered " + std::to_string(count) + " of " + std::to_string(expected) + " requests");
}

}  // namespace

RunCost& RunCost::operator+=(const RunCost& other) {
    seconds += other.seconds;
    cpuSeconds += other.cpuSeconds;
    return *this;
}

// The CPU snapshots cover all threads of the process, so CPU seconds can exceed wall seconds when
// the work runs in parallel. An exception from the work passes through and no cost is returned.
RunCost measure(const std::function<void()>& work) {
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    auto start = std::chrono::steady_clock::now();
    work();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::getrusage(RUSAGE_SELF, &after);
    return {seconds, cpuOf(after) - cpuOf(before)};
}

void writeCurlConfig(const fs::path& file, const std::string& caFile, const std::vector<CurlRequest>& requests) {
    std::ofstream out(file, std::ios::trunc);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const CurlRequest& r = requests[i];
        // In a curl config, next starts a fresh set of options, so the certificate and write-out
        // lines are repeated for each request.
        if (i > 0) out << "next\n";
        out << "silent\nshow-error\ncacert = " << quoted(caFile) << "\n";
        out << "write-out = \"%{http_code}\\n\"\n";
        out << "request = " << quoted(r.method) << "\nurl = " << quoted(r.url) << "\n";
        for (const std::string& h : r.headers) out << "header = " << quoted(h) << "\n";
        if (r.data) out << "data-raw = " << quoted(*r.data) << "\n";
        if (r.uploadFile) out << "upload-file = " << quoted(r.uploadFile->string()) << "\n";
        // Reply bodies must stay off standard output, which runCurlConfig reads as status codes
        // only.
        out << "output = " << quoted(r.output.string()) << "\n";
    }
    if (!out) fail("cannot write " + file.string());
}

RunCost runCurlConfig(const fs::path& config, const fs::path& statusFile) {
    std::vector<std::string> args = {"curl", "--config", config.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, statusFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) fail("cannot start curl");
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // wait4 reports the usage of this one child, so earlier curl runs do not add to the figure.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("curl failed (" + config.string() + ")");
    std::ifstream in(config);
    // Requests are separated by next lines, so there is one more request than separators: two next
    // lines mean three requests.
    std::size_t requests = 1;
    for (std::string line; std::getline(in, line);) requests += line == "next";
    checkStatuses(statusFile, requests);
    return {seconds, cpuOf(usage)};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // For an even count this is the upper of the two middle values: 1, 2, 3, 4 gives index 2, so
    // 3.
    return values.empty() ? 0 : values[values.size() / 2];
}

void printRound(const std::string& label, int round, const RunCost& ours, const RunCost& curl) {
    std::printf("%s round %d: ours %.3f s (CPU %.3f s), curl %.3f s (CPU %.3f s), ratio %.2f (CPU %.2f)\n",
                label.c_str(), round, ours.seconds, ours.cpuSeconds, curl.seconds, curl.cpuSeconds,
                ours.seconds / curl.seconds, ours.cpuSeconds / curl.cpuSeconds);
    std::fflush(stdout);
}

void printSummary(const std::string& label, const std::vector<RunCost>& ours, const std::vector<RunCost>& curl,
                  std::optional<double> timeAim, std::optional<double> cpuAim) {
    std::vector<double> oursTime, curlTime, oursCPU, curlCPU, ratio, cpuRatio;
    for (std::size_t i = 0; i < ours.size() && i < curl.size(); ++i) {
        oursTime.push_back(ours[i].seconds);
        curlTime.push_back(curl[i].seconds);
        oursCPU.push_back(ours[i].cpuSeconds);
        curlCPU.push_back(curl[i].cpuSeconds);
        // The summary shows the median of the per-round ratios, not the ratio of the medians. Ours
        // 2, 4, 9 against curl 1, 4, 3 gives ratios 2, 1, 3 and so 2.00, where the medians alone
        // would give 4 / 3.
        ratio.push_back(ours[i].seconds / curl[i].seconds);
        cpuRatio.push_back(ours[i].cpuSeconds / curl[i].cpuSeconds);
    }
    std::printf("%s median: ours %.3f s (CPU %.3f s), curl %.3f s (CPU %.3f s), ratio %.2f", label.c_str(),
                median(oursTime), median(oursCPU), median(curlTime), median(curlCPU), median(ratio));
    if (timeAim) std::printf(" (aim: at most %.2f)", *timeAim);
    if (cpuAim) std::printf(", CPU ratio %.2f (aim: at most %.2f)", median(cpuRatio), *cpuAim);
    std::printf("\n");
    std::fflush(stdout);
}

void fail(const std::string& message) {
    std::cerr << "benchmark failed: " << message << "\n";
    std::exit(1);
}

}  // namespace zelu::bench
