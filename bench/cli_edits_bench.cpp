// `zelu sync --once` after k local edits in an N-file binding, run as a user runs it,
// beside what those edits must cost: a `zelu sync --once` with nothing to do plus k
// single-file uploads of the same files, side by side in every round.
//
// The tree and the stand-in's account are pass_bench's (100,000 files in 10,000
// folders), in a data folder of its own; the shipped `zelu` gets a home there as in
// cli_pass_bench. The single-file uploads go to a second account that holds the same
// tree, so they never show up in the binding and the service does as much work per
// request as for the binding's own; they send the requests a resumable upload sends
// (open, status, chunks, complete) from a child process, one connection kept alive, as
// the program does. Each round edits k files spread over the tree and times the pass
// that uploads them, then the pass right after it (which finds nothing to do: what the
// edit pass left undone or unrecorded costs it there), the pass with nothing to do and
// the k uploads, the edit pass and its next pass first in odd rounds and last in even
// ones. Prints each round, the medians and the paired ratios with their spread: edit
// pass / (no-change pass + uploads), next pass / no-change pass, and both passes together
// / (two no-change passes + uploads).
//
//   cli_edits_bench [--edits K] [--rounds R] [--files N] [--dir DIR] [--zelu PATH] [--hold]
//   # default: 10 edits, 3 rounds, 100000 files, /tmp/zelu-cli-edits-bench-N;
//   # --zelu: another build of the program, to measure before and after on one tree;
//   # --hold: after the first pass, print the environment and the pass's command, and keep
//   # the stand-in running until stdin closes (for a profiler)
#include <cstring>
#include <optional>

#include "service/DesktopAPI.h"
#include "service/Transport.h"
#include "support/BenchEdits.h"
#include "support/CliHome.h"

namespace {

using namespace zelu::bench;

// Child: the edited files uploaded one by one as new files of the other account.
// argv: --uploads URL TOKEN CA ROOT FILES EDITS ROUND
int uploadsChild(char** argv) {
    zelu::Transport::configure({.extraCABundle = std::string(argv[4])});
    const zelu::DesktopAPI api(argv[2], std::string(argv[3]));
    const fs::path root = argv[5];
    const BenchTree tree(std::atoi(argv[6]));
    const std::string round = argv[8];
    for (int i : editedFiles(tree.files(), std::atoi(argv[7]))) {
        std::ifstream in(root / tree.filePath(i), std::ios::binary);
        zelu::Bytes content(std::istreambuf_iterator<char>(in), {});
        auto opened = api.uploadInit("cli-round-" + round + "-file-" + std::to_string(i) + ".dat",
                                     std::int64_t(content.size()), kTime, std::nullopt);
        api.uploadStatus(opened.upload_id);
        const auto piece = std::size_t(opened.chunk_size);
        for (std::int64_t c = 0; c < opened.chunk_count; ++c)
            api.uploadChunk(opened.upload_id, c, content.substr(std::min(content.size(), std::size_t(c) * piece), piece));
        api.uploadComplete(opened.upload_id);
    }
    return 0;
}

struct Options {
    int edits = 10, rounds = 3, files = 100000;
    fs::path dir;
    std::string zelu = ZELU_CLI_BINARY;
    bool hold = false;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (std::strcmp(argv[i], "--hold") == 0) o.hold = true;
        else if (valued && std::strcmp(argv[i], "--edits") == 0) o.edits = std::max(1, std::atoi(argv[++i]));
        else if (valued && std::strcmp(argv[i], "--rounds") == 0) o.rounds = std::max(1, std::atoi(argv[++i]));
        else if (valued && std::strcmp(argv[i], "--files") == 0) o.files = std::max(100, std::atoi(argv[++i]));
        else if (valued && std::strcmp(argv[i], "--dir") == 0) o.dir = argv[++i];
        else if (valued && std::strcmp(argv[i], "--zelu") == 0) o.zelu = argv[++i];
    }
    o.edits = std::min(o.edits, o.files);
    if (o.dir.empty()) o.dir = "/tmp/zelu-cli-edits-bench-" + std::to_string(o.files);
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 8 && std::strcmp(argv[1], "--uploads") == 0) return uploadsChild(argv);
    const Options o = parse(argc, argv);
    const std::string self = fs::canonical("/proc/self/exe").string();
    const BenchTree tree(o.files);
    fs::create_directories(o.dir / "service");
    const fs::path root = o.dir / "root";
    tree.buildLocal(root);

    zelu::testing::TestService svc({.chunkSize = 4 * 1024 * 1024, .dataDir = o.dir / "service", .demoUser = {},
                                    .startTimeout = std::chrono::milliseconds(120000)});
    const BenchTree::Account account = tree.seedRemote(svc, o.dir);
    const BenchTree::Account other = tree.seedRemote(svc, o.dir, "peer");
    const Home home = makeHome(o.dir, account.token);
    pointAtService(home.settingsFile, svc.baseURL(), svc.caFile());
    auto command = [&](std::vector<std::string> words) {
        words.insert(words.begin(), o.zelu);
        words.insert(words.end(), {"--token-file", home.tokenFile.string()});
        return words;
    };
    const fs::path scratch = o.dir / "cli-runs";
    fs::create_directories(scratch);
    if (!fs::exists(home.root / "bound")) {
        timedRun(command({"folders", "add", root.string()}), home.env, scratch);
        std::ofstream(home.root / "bound") << "";
    }
    const std::vector<std::string> pass = command({"sync", "--once"});
    std::cerr << "first pass (settles the binding)...\n";
    timedRun(pass, home.env, scratch);
    if (o.hold) {
        std::printf("env -i %s %s\n(stdin closes: the stand-in stops)\n", joined(home.env).c_str(), joined(pass).c_str());
        std::fflush(stdout);
        for (std::string ignored; std::getline(std::cin, ignored);) {
        }
        return 0;
    }

    Series ratio, nextRatio, bothRatio;
    std::vector<double> editTimes, nextTimes, quietTimes, uploadTimes;
    const int firstRound = int(Clock::now().time_since_epoch().count() % 1000000);  // fresh names each run
    for (int r = 0; r < o.rounds; ++r) {
        const int round = firstRound + r;
        double e = 0, n = 0, q = 0, u = 0;
        auto editPass = [&] {
            editLocally(tree, root, o.edits, round);
            e = timedRun(pass, home.env, scratch).seconds;
            n = timedRun(pass, home.env, scratch).seconds;
        };
        auto quietPass = [&] { return timedRun(pass, home.env, scratch).seconds; };
        auto uploads = [&] {
            return runChild({self, "--uploads", svc.baseURL(), other.token, svc.caFile(), root.string(),
                             std::to_string(o.files), std::to_string(o.edits), std::to_string(round)});
        };
        if (r % 2 == 0) {
            editPass();
            q = quietPass();
            u = uploads();
        } else {
            u = uploads();
            q = quietPass();
            editPass();
        }
        editTimes.push_back(e);
        nextTimes.push_back(n);
        quietTimes.push_back(q);
        uploadTimes.push_back(u);
        ratio.add(e / (q + u));
        nextRatio.add(n / q);
        bothRatio.add((e + n) / (2 * q + u));
        std::printf("round %d: %d edits in %d files: zelu sync --once %.3f s, next pass %.3f s; no change %.3f s + "
                    "%d uploads %.3f s; ratios %.2f, next %.2f, both %.2f\n",
                    r + 1, o.edits, o.files, e, n, q, o.edits, u, e / (q + u), n / q, (e + n) / (2 * q + u));
        std::fflush(stdout);
    }
    std::printf("zelu sync --once after %d edits in %d files: median %.3f s, next pass %.3f s; no change %.3f s; "
                "%d uploads %.3f s\n",
                o.edits, o.files, median(editTimes), median(nextTimes), median(quietTimes), o.edits, median(uploadTimes));
    std::printf("  edits / (no change + uploads) %s (aim: at most 1.30)\n", ratio.spread().c_str());
    std::printf("  next pass / no change %s\n", nextRatio.spread().c_str());
    std::printf("  both passes / (two no change + uploads) %s\n", bothRatio.spread().c_str());
    return 0;
}
