// The shipped `zelu` run as a user runs it, for the benches of the command line: a home
// of its own (XDG folders, the device token in a file, the stand-in's address and
// certificate in its settings), runs timed under /usr/bin/time -v with that environment
// only, the commands printed ready to paste into a shell, and series of ratios.
//
//   Home home = makeHome(dir, account.token);
//   pointAtService(home.settingsFile, svc.baseURL(), svc.caFile());
//   Run run = timedRun({zelu, "sync", "--once", "--token-file", home.tokenFile}, home.env, scratch);
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/BenchTree.h"

namespace zelu::bench {

struct Home {
    fs::path root, tokenFile, settingsFile;
    std::vector<std::string> env;  // NAME=value for every run of zelu
};

// The settings file with the stand-in's current address and certificate, whatever else
// it holds (the binding) kept.
inline void pointAtService(const fs::path& settingsFile, const std::string& url, const std::string& caFile) {
    std::vector<std::string> kept;
    if (std::ifstream in(settingsFile); in)
        for (std::string line; std::getline(in, line);)
            if (line.rfind("serverURL=", 0) != 0 && line.rfind("caBundlePath=", 0) != 0 && line != "[General]")
                kept.push_back(line);
    fs::create_directories(settingsFile.parent_path());
    std::ofstream out(settingsFile, std::ios::trunc);
    out << "[General]\nserverURL=" << url << "\ncaBundlePath=" << caFile << "\n";
    for (const std::string& line : kept) out << line << "\n";
}

inline Home makeHome(const fs::path& dir, const std::string& token) {
    Home home;
    home.root = dir / "cli-home";
    for (const char* sub : {"config", "data", "state", "secret"}) fs::create_directories(home.root / sub);
    fs::permissions(home.root / "secret", fs::perms::owner_all, fs::perm_options::replace);
    home.tokenFile = home.root / "secret" / "device-token";
    {
        std::ofstream(home.tokenFile, std::ios::trunc) << token << "\n";
    }
    fs::permissions(home.tokenFile, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    home.settingsFile = home.root / "config" / "ZELU" / "ZELUDesktop.conf";
    home.env = {"HOME=" + home.root.string(),
                "XDG_CONFIG_HOME=" + (home.root / "config").string(),
                "XDG_DATA_HOME=" + (home.root / "data").string(),
                "XDG_STATE_HOME=" + (home.root / "state").string(),
                "XDG_CACHE_HOME=" + (home.root / "cache").string(),
                "PATH=/usr/bin:/bin",
                "LANG=C.UTF-8"};
    return home;
}

struct Run {
    double seconds = 0;
    long peakKiB = 0;
    std::int64_t stdoutBytes = 0;
    int status = -1;
};

// Runs `args` under /usr/bin/time -v with `env` only, counting what it writes to stdout.
inline Run timedRun(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& dir) {
    const fs::path report = dir / "time-report";
    const fs::path output = dir / "stdout";
    std::vector<std::string> full = {"/usr/bin/time", "-v", "-o", report.string()};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envCopy = env;
    for (std::string& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    Run run;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        std::perror(argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.stdoutBytes = std::int64_t(fs::file_size(output));
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);)
        if (auto at = line.find("Maximum resident set size (kbytes): "); at != std::string::npos)
            run.peakKiB = std::stol(line.substr(at + 36));
    if (run.status != 0) {
        std::cerr << args[0] << " " << args[1] << " exited with " << run.status << ":\n"
                  << std::ifstream(dir / "stderr").rdbuf() << "\n";
        std::exit(1);
    }
    return run;
}

// The words as a shell command: each in single quotes, a quote inside written '\''.
inline std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += text.empty() ? "'" : " '";
        for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
        text += "'";
    }
    return text;
}

struct Series {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    std::string spread() const {
        char text[96];
        std::snprintf(text, sizeof text, "%.2f (min %.2f, max %.2f)", median(values),
                      *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
        return text;
    }
};

}  // namespace zelu::bench
