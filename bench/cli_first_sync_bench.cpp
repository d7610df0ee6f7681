// The first `zelu sync --once` of a fresh binding, which downloads every file of a tree of
// small files, run as a user runs it, beside curl fetching the same files over as many
// connections, side by side.
//
// The tree is a BenchTree (10,000 files of at most 96 bytes in 1,000 folders by
// default), seeded once on the stand-in; the same --dir shares it. Each round binds an
// empty folder in a home of its own (not timed) and times the first pass; and times
// curl: one listing of the tree, then one curl process per connection, each fetching
// its share of the files over one kept-alive connection into place, once as curl writes
// them and once with every file then flushed to disk from as many threads (the floor of
// a client that lands each file durably, though not under its final name only once
// whole). The three take turns at going first, after one untimed fetch by curl. Prints
// each round, the medians and the paired ratios with their spread. With --before, each
// round also times the first pass of that build, in the turn beside the others, and the
// paired ratio of the two builds is printed too.
//
// A tree of an earlier turn is moved aside, not deleted, and the trees set aside are
// deleted once the rounds are done: on a file system without a journal, a new file's
// inode is sought past the ones freed in the last minutes, so deleting 10,000 files
// before each turn makes the next turn's creations pay for it, which a first sync into a
// fresh folder does not. --delete-trees deletes each tree before its turn instead.
//
//   cli_first_sync_bench [--rounds N] [--files N] [--dir DIR] [--zelu PATH] [--before PATH]
//                        [--delete-trees] [--hold]
//   # --zelu: another build of the program, to measure before and after on one tree;
//   # --hold: print the environment and the commands of one round, and keep the
//   # stand-in running until stdin closes (to time or trace them with other tools)
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <thread>

#include "support/CliHome.h"

using namespace zelu::bench;

namespace {

// Connections the client keeps for its downloads, and so those curl is given.
constexpr int kConnections = 4;

// Where the trees of earlier turns go until the rounds are done; empty: they are deleted
// before each turn.
fs::path spentTrees;

// Clears `path` for a turn: moved aside into spentTrees, or deleted.
void clearForTurn(const fs::path& path) {
    static int spent = 0;
    if (spentTrees.empty() || !fs::exists(path)) return (void)fs::remove_all(path);
    fs::create_directories(spentTrees);
    fs::rename(path, spentTrees / std::to_string(++spent));
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) out += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    return out + "\"";
}

struct CurlFloor {
    std::vector<fs::path> configs;  // one per connection
    std::vector<std::string> listing;
    std::vector<std::vector<fs::path>> outputs;  // each connection's files
};

// Config files that fetch every file of the tree into `into`, its paths as in the tree.
CurlFloor curlFloor(const BenchTree& tree, const fs::path& dir, const fs::path& into, const std::string& base,
                    const fs::path& trust, const std::string& token) {
    CurlFloor floor;
    floor.listing = {"curl", "-sf", "--cacert", trust.string(), "-H", "Authorization: Bearer " + token, "-H",
                     "Accept: application/json", "-o", "/dev/null", base + "api/desktop/v1/tree"};
    CURL* curl = curl_easy_init();
    std::vector<std::ofstream> out;
    floor.outputs.resize(kConnections);
    for (int c = 0; c < kConnections; ++c) {
        floor.configs.push_back(dir / ("curl-" + std::to_string(c) + ".cfg"));
        out.emplace_back(floor.configs.back(), std::ios::trunc);
        out.back() << "silent\nfail\ncreate-dirs\ncacert = " << quoted(trust.string()) << "\nheader = "
                   << quoted("Authorization: Bearer " + token) << "\n";
    }
    for (int i = 0; i < tree.files(); ++i) {
        const std::string path = tree.filePath(i);
        char* escaped = curl_easy_escape(curl, path.c_str(), int(path.size()));
        const int c = i % kConnections;
        floor.outputs[std::size_t(c)].push_back(into / path);
        out[std::size_t(c)] << "url = " << quoted(base + "api/desktop/v1/files?path=" + escaped) << "\noutput = "
                            << quoted((into / path).string()) << "\n";
        curl_free(escaped);
    }
    curl_easy_cleanup(curl);
    return floor;
}

// Each connection's curl at once, to the end of the last; then, with `flush`, every file
// flushed, from one thread per connection.
double runCurlFloor(const CurlFloor& floor, const fs::path& into, bool flush) {
    clearForTurn(into);
    fs::create_directories(into);
    const auto start = Clock::now();
    runChild(floor.listing);
    std::vector<std::thread> connections;
    for (const fs::path& config : floor.configs)
        connections.emplace_back([&config] { runChild({"curl", "--config", config.string()}); });
    for (std::thread& t : connections) t.join();
    if (flush) {
        std::vector<std::thread> flushers;
        for (const std::vector<fs::path>& files : floor.outputs)
            flushers.emplace_back([&files] {
                for (const fs::path& file : files) {
                    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                    if (fd < 0 || ::fsync(fd) != 0) {
                        std::perror(file.c_str());
                        std::exit(1);
                    }
                    ::close(fd);
                }
            });
        for (std::thread& t : flushers) t.join();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::size_t countFiles(const fs::path& root) {
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.') ++files;
    return files;
}

struct FirstSync {
    Home home;
    fs::path into, scratch;
    std::vector<std::string> bind, pass;
};

// A fresh home binding an empty folder, bound (not timed), and the pass that fills it.
FirstSync prepareFirstSync(const fs::path& dir, const std::string& zelu, const std::string& token,
                           const zelu::testing::TestService& svc, const std::string& name = "zelu-run") {
    FirstSync run;
    const fs::path at = dir / name;
    clearForTurn(at);
    run.home = makeHome(at, token);
    pointAtService(run.home.settingsFile, svc.baseURL(), svc.caFile());
    run.into = at / "into";
    run.scratch = at / "runs";
    fs::create_directories(run.into);
    fs::create_directories(run.scratch);
    const std::vector<std::string> tokenOption = {"--token-file", run.home.tokenFile.string()};
    run.bind = {zelu, "folders", "add", run.into.string()};
    run.pass = {zelu, "sync", "--once"};
    run.bind.insert(run.bind.end(), tokenOption.begin(), tokenOption.end());
    run.pass.insert(run.pass.end(), tokenOption.begin(), tokenOption.end());
    timedRun(run.bind, run.home.env, run.scratch);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5, files = 10000;
    fs::path dir;
    std::string zelu = ZELU_CLI_BINARY, before;
    bool hold = false, deleteTrees = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--hold") == 0) hold = true;
        else if (std::strcmp(argv[i], "--delete-trees") == 0) deleteTrees = true;
        else if (std::strcmp(argv[i], "--rounds") == 0 && hasValue) rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--files") == 0 && hasValue) files = std::max(100, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--dir") == 0 && hasValue) dir = argv[++i];
        else if (std::strcmp(argv[i], "--zelu") == 0 && hasValue) zelu = argv[++i];
        else if (std::strcmp(argv[i], "--before") == 0 && hasValue) before = argv[++i];
    }
    const BenchTree tree(files);
    if (dir.empty()) dir = "/var/tmp/zelu-first-sync-bench-" + std::to_string(files);
    fs::create_directories(dir / "service");
    zelu::testing::TestService svc({.chunkSize = 4 * 1024 * 1024, .dataDir = dir / "service", .demoUser = {},
                                    .startTimeout = std::chrono::milliseconds(120000)});
    const BenchTree::Account account = tree.seedRemote(svc, dir);
    const fs::path trust = floorTrust(dir, svc.caFile());
    const fs::path curlInto = dir / "curl-into";
    const CurlFloor floor = curlFloor(tree, dir, curlInto, svc.baseURL(), trust, account.token);

    if (hold) {
        const FirstSync run = prepareFirstSync(dir, zelu, account.token, svc);
        std::printf("bound: env -i %s %s\npass: env -i %s %s\nfloor: %s; ", joined(run.home.env).c_str(),
                    joined(run.bind).c_str(), joined(run.home.env).c_str(), joined(run.pass).c_str(),
                    joined(floor.listing).c_str());
        for (const fs::path& config : floor.configs) std::printf("curl --config '%s' & ", config.c_str());
        std::printf("wait\n(stdin closes: the stand-in stops)\n");
        std::fflush(stdout);
        std::string ignored;
        while (std::getline(std::cin, ignored)) {
        }
        return 0;
    }

    if (!deleteTrees) {
        spentTrees = dir / "spent-trees";
        fs::remove_all(spentTrees);  // a run stopped short left them
    }
    // Untimed: the stand-in's first listing and reads after its start warm its caches.
    runCurlFloor(floor, curlInto, false);
    Series bareRatio, flushedRatio, beforeRatio;
    std::vector<double> zeluTimes, bareTimes, flushedTimes, beforeTimes;
    // The first pass of `program` into a fresh binding of its own; stops the bench unless
    // it brought every file.
    auto firstPass = [&](const std::string& program, const std::string& name) {
        FirstSync run = prepareFirstSync(dir, program, account.token, svc, name);
        const double seconds = timedRun(run.pass, run.home.env, run.scratch).seconds;
        if (const std::size_t got = countFiles(run.into); got != std::size_t(files)) {
            std::cerr << "the first pass of " << program << " left " << got << " files of " << files << "\n";
            std::exit(1);
        }
        return seconds;
    };
    for (int r = 0; r < rounds; ++r) {
        double z = 0, bare = 0, flushed = 0, old = 0;
        std::vector<std::function<void()>> turns = {
            [&] { z = firstPass(zelu, "zelu-run"); },
            [&] { bare = runCurlFloor(floor, curlInto, false); },
            [&] { flushed = runCurlFloor(floor, curlInto, true); },
        };
        if (!before.empty()) turns.push_back([&] { old = firstPass(before, "zelu-before-run"); });
        for (std::size_t t = 0; t < turns.size(); ++t) turns[(std::size_t(r) + t) % turns.size()]();
        zeluTimes.push_back(z);
        bareTimes.push_back(bare);
        flushedTimes.push_back(flushed);
        bareRatio.add(z / bare);
        flushedRatio.add(z / flushed);
        std::printf("round %d: zelu %.3f s, curl %.3f s, curl + fsync %.3f s", r + 1, z, bare, flushed);
        if (!before.empty()) {
            beforeTimes.push_back(old);
            beforeRatio.add(z / old);
            std::printf(", before %.3f s", old);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("zelu sync --once, first sync of %d files, %d connections:\n", files, kConnections);
    std::printf("  median zelu %.3f s, curl %.3f s, curl + an fsync per file %.3f s\n", median(zeluTimes),
                median(bareTimes), median(flushedTimes));
    std::printf("  zelu/curl %s (aim: at most 1.50), zelu/(curl + fsync) %s\n", bareRatio.spread().c_str(),
                flushedRatio.spread().c_str());
    if (!before.empty())
        std::printf("  median before %.3f s, zelu/before %s, before/curl %s\n", median(beforeTimes),
                    beforeRatio.spread().c_str(), [&] {
                        Series ratio;
                        for (std::size_t i = 0; i < beforeTimes.size(); ++i) ratio.add(beforeTimes[i] / bareTimes[i]);
                        return ratio.spread();
                    }().c_str());
    fs::remove_all(spentTrees);
    return 0;
}
