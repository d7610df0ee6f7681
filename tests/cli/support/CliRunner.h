// Runs the built `zelu` binary as a user would, in a home of its own.
//
// CliHome makes a temporary HOME with XDG config, data and state folders; every run gets that
// environment (the session bus, and so the keyring, stays the test session's), without
// a desktop session so no browser opens. run() waits for the end; start() returns a
// running process whose output can be awaited line by line and which can be signalled.
//
//   CliHome home;
//   CliResult r = home.run({"sync", "--once", "--json"});
//   auto pair = home.start({"pair", "--server", url});
//   std::string line = pair->waitForLine("Code: ");
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zelu::test {

struct CliResult {
    int exitCode = -1;  // 128 + signal number when killed by a signal
    std::string out;
    std::string err;
};

class CliProcess {
public:
    CliProcess(int pid, int outFd, int errFd) : pid_(pid), outFd_(outFd), errFd_(errFd) {}
    ~CliProcess();

    // The first stdout line containing `needle` (without its line break); throws when
    // the process ends or `limit` passes first. The limit only keeps a broken run from
    // hanging the suite.
    std::string waitForLine(const std::string& needle, std::chrono::seconds limit = std::chrono::seconds(60));
    void signal(int number);
    CliResult wait(std::chrono::seconds limit = std::chrono::seconds(120));

private:
    bool pump(int timeoutMs);  // reads what is there; false once both pipes are closed

    int pid_;
    int outFd_;
    int errFd_;
    std::string out_;
    std::string err_;
    std::size_t scanned_ = 0;
    bool reaped_ = false;
};

class CliHome {
public:
    CliHome();
    ~CliHome();

    const std::filesystem::path& path() const { return home_; }
    std::filesystem::path configHome() const { return home_ / "config"; }
    std::filesystem::path dataHome() const { return home_ / "data"; }
    std::filesystem::path stateHome() const { return home_ / "state"; }
    std::filesystem::path settingsFile() const { return configHome() / "ZELU" / "ZELUDesktop.conf"; }
    std::filesystem::path logFile() const { return stateHome() / "zelu" / "zelu.log"; }

    // An environment variable every later run gets (an empty value unsets it).
    void setEnv(const std::string& name, const std::string& value) { extraEnv_.emplace_back(name, value); }

    // With `stderrIsTerminal`, stderr is a pseudo-terminal instead of a pipe (what
    // arrives there is captured all the same).
    CliResult run(const std::vector<std::string>& args, bool stderrIsTerminal = false) const;
    std::unique_ptr<CliProcess> start(const std::vector<std::string>& args, bool stderrIsTerminal = false) const;

private:
    std::filesystem::path home_;
    std::vector<std::pair<std::string, std::string>> extraEnv_;
};

}  // namespace zelu::test
