// Shared pieces of the transfer benchmarks: runs of curl(1) as the baseline, the cost of
// a stretch of in-process work, and curl config files naming many requests.
//
//   CurlRequest put{.method = "PUT", .url = url, .headers = auth, .uploadFile = chunk};
//   writeCurlConfig(dir / "chunks.cfg", svc.caFile(), {put, ...});
//   RunCost theirs = runCurlConfig(dir / "chunks.cfg", dir / "codes.txt");
//   RunCost ours = measure([&] { engine.uploadFile(entry, std::nullopt, {}); });
//
// One curl process sends all requests of a config over one kept-alive connection, as a
// client with keep-alive would. Every step that fails ends the benchmark with a message:
// a benchmark that measured a failed run would report nonsense.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelu::bench {

struct RunCost {
    double seconds = 0;
    double cpuSeconds = 0;  // user + system
    RunCost& operator+=(const RunCost& other);
};

// The wall time and this process's CPU time spent in `work`.
RunCost measure(const std::function<void()>& work);

struct CurlRequest {
    std::string method = "GET";
    std::string url{};
    std::vector<std::string> headers{};                 // "Name: value"
    std::optional<std::string> data{};                  // sent as the body, byte for byte
    std::optional<std::filesystem::path> uploadFile{};  // sent as the body (PUT)
    std::filesystem::path output = "/dev/null";         // where the reply body goes
};

// Every request trusts `caFile` and writes its status code as one line to standard output.
void writeCurlConfig(const std::filesystem::path& file, const std::string& caFile,
                     const std::vector<CurlRequest>& requests);

// Runs one curl process over the config; fails the benchmark unless every reply was 2xx.
RunCost runCurlConfig(const std::filesystem::path& config, const std::filesystem::path& statusFile);

double median(std::vector<double> values);

// "ours X s (CPU Y s), curl X s (CPU Y s), ratio R (CPU ratio C)" for one round.
void printRound(const std::string& label, int round, const RunCost& ours, const RunCost& curl);
// Medians over the rounds, with the aims the figures are held against; a figure with no
// time aim is printed for what it explains, not held against anything.
void printSummary(const std::string& label, const std::vector<RunCost>& ours, const std::vector<RunCost>& curl,
                  std::optional<double> timeAim, std::optional<double> cpuAim = std::nullopt);

[[noreturn]] void fail(const std::string& message);

}  // namespace zelu::bench
