// `zelu sync --once` with nothing to do, run as a user runs it, beside the floor it
// cannot beat, side by side.
//
// The tree and the stand-in's account are pass_bench's (100,000 files in 10,000
// folders, seeded once; the same --dir shares them). The shipped `zelu` gets a home of
// its own in the data folder: XDG folders, the device token in a file, the stand-in's
// address and certificate in its settings, the tree bound as its one folder. A first
// pass writes the baseline; then each round runs the no-change pass in text mode and
// with --json, under /usr/bin/time -v, against the floor of one stat walk with find(1)
// plus one raw fetch of the listing with curl(1), taking turns at going first. Prints
// the bytes each mode wrote to stdout, the medians, the paired ratios with their
// spread, and the peak resident memory per tracked file (less that of `zelu folders`,
// the same program started without a pass).
//
//   cli_pass_bench [--rounds N] [--files N] [--dir DIR] [--zelu PATH] [--hold]
//   # --zelu: another build of the program, to measure before and after on one tree;
//   # --hold: after the first pass, print the environment and the commands, and keep
//   # the stand-in running until stdin closes (to time them with other tools)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <curl/curl.h>

#include "support/BenchTree.h"

namespace {

using namespace zelu::bench;

struct Home {
    fs::path root, tokenFile, settingsFile;
    std::vector<std::string> env;  // NAME=value for every run of zelu
};

// The settings file with the stand-in's current address and certificate, whatever else
// it holds (the binding) kept.
void pointAtService(const fs::path& settingsFile, const std::string& url, const std::string& caFile) {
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

Home makeHome(const fs::path& dir, const std::string& token) {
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
Run timedRun(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& dir) {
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
std::string joined(const std::vector<std::string>& words) {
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

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5, files = 100000;
    fs::path dir;
    std::string zelu = ZELU_CLI_BINARY;
    bool hold = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--hold") == 0) hold = true;
        else if (std::strcmp(argv[i], "--rounds") == 0 && hasValue) rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--files") == 0 && hasValue) files = std::max(100, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--dir") == 0 && hasValue) dir = argv[++i];
        else if (std::strcmp(argv[i], "--zelu") == 0 && hasValue) zelu = argv[++i];
    }
    const BenchTree tree(files);
    if (dir.empty()) dir = "/tmp/zelu-pass-bench-" + std::to_string(files);
    fs::create_directories(dir / "service");
    const fs::path root = dir / "root";
    tree.buildLocal(root);

    zelu::testing::TestService svc({.chunkSize = 4 * 1024 * 1024, .dataDir = dir / "service", .demoUser = {},
                                    .startTimeout = std::chrono::milliseconds(120000)});
    const BenchTree::Account account = tree.seedRemote(svc, dir);
    const Home home = makeHome(dir, account.token);
    pointAtService(home.settingsFile, svc.baseURL(), svc.caFile());
    const std::vector<std::string> tokenOption = {"--token-file", home.tokenFile.string()};
    auto command = [&](std::vector<std::string> words) {
        words.insert(words.begin(), zelu);
        words.insert(words.end(), tokenOption.begin(), tokenOption.end());
        return words;
    };
    const fs::path scratch = dir / "cli-runs";
    fs::create_directories(scratch);
    if (!fs::exists(home.root / "bound")) {
        timedRun(command({"folders", "add", root.string()}), home.env, scratch);
        std::ofstream(home.root / "bound") << "";
    }
    const std::vector<std::string> text = command({"sync", "--once"});
    const std::vector<std::string> json = command({"sync", "--once", "--json"});
    const fs::path trust = floorTrust(dir, svc.caFile());
    const std::vector<std::string> find = {"find", root.string(), "-printf", "%s %T@\\n"};
    const std::vector<std::string> curl = {"curl", "-sf", "--cacert", trust.string(), "-H",
                                           "Authorization: Bearer " + account.token, "-H", "Accept: application/json",
                                           "-o", "/dev/null", svc.baseURL() + "api/desktop/v1/tree"};

    std::cerr << "first pass (writes the baseline)...\n";
    timedRun(text, home.env, scratch);

    if (hold) {
        const std::string env = joined(home.env);
        std::printf("env -i %s %s\nenv -i %s %s\nfloor: %s >/dev/null; %s\n(stdin closes: the stand-in stops)\n",
                    env.c_str(), joined(text).c_str(), env.c_str(), joined(json).c_str(), joined(find).c_str(),
                    joined(curl).c_str());
        std::fflush(stdout);
        std::string ignored;
        while (std::getline(std::cin, ignored)) {
        }
        return 0;
    }

    Series textRatio, jsonRatio;
    std::vector<double> textTimes, jsonTimes, floorTimes;
    long textPeak = 0, jsonPeak = 0;
    std::int64_t textBytes = 0, jsonBytes = 0;
    for (int r = 0; r < rounds; ++r) {
        auto floorSeconds = [&] { return runChild(find) + runChild(curl); };
        const bool passFirst = r % 2 == 0;
        Run t, j;
        double f = 0;
        if (passFirst) {
            t = timedRun(text, home.env, scratch);
            j = timedRun(json, home.env, scratch);
            f = floorSeconds();
        } else {
            f = floorSeconds();
            j = timedRun(json, home.env, scratch);
            t = timedRun(text, home.env, scratch);
        }
        textTimes.push_back(t.seconds);
        jsonTimes.push_back(j.seconds);
        floorTimes.push_back(f);
        textRatio.add(t.seconds / f);
        jsonRatio.add(j.seconds / f);
        textPeak = std::max(textPeak, t.peakKiB);
        jsonPeak = std::max(jsonPeak, j.peakKiB);
        textBytes = t.stdoutBytes;
        jsonBytes = j.stdoutBytes;
        std::printf("round %d: text %.3f s, --json %.3f s, floor %.3f s; peak %ld / %ld KiB\n", r + 1, t.seconds,
                    j.seconds, f, t.peakKiB, j.peakKiB);
    }
    const Run idle = timedRun(command({"folders"}), home.env, scratch);
    std::printf("zelu sync --once, no change, %d files:\n", files);
    std::printf("  stdout: %lld bytes in text, %lld bytes with --json\n", static_cast<long long>(textBytes),
                static_cast<long long>(jsonBytes));
    std::printf("  median text %.3f s, --json %.3f s, floor (find + curl) %.3f s\n", median(textTimes),
                median(jsonTimes), median(floorTimes));
    std::printf("  text/floor %s, --json/floor %s (aim: at most 1.20)\n", textRatio.spread().c_str(),
                jsonRatio.spread().c_str());
    std::printf("  peak memory: text %ld KiB, --json %ld KiB, zelu folders %ld KiB: %.0f / %.0f bytes per file "
                "(aim: at most 600)\n",
                textPeak, jsonPeak, idle.peakKiB, double(textPeak - idle.peakKiB) * 1024.0 / files,
                double(jsonPeak - idle.peakKiB) * 1024.0 / files);
    return 0;
}
