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
//   cli_pass_bench [--rounds N] [--files N] [--excluded N] [--dir DIR] [--zelu PATH] [--before PATH] [--hold]
//   # --excluded: the account also holds N folders below "excluded", a folder the binding
//   # does not sync here: the pass receives and decodes a listing of files + N entries
//   # more, and leaves them out, with no local file or baseline entry for them;
//   # --zelu: another build of the program, to measure before and after on one tree;
//   # --before: a build to run beside it in every round (text mode), taking turns with
//   # it and the floor, for paired ratios of the two on the same tree at the same load;
//   # --hold: after the first pass, print the environment and the commands, and keep
//   # the stand-in running until stdin closes (to time them with other tools)
#include <cstring>

#include "support/CliHome.h"

using namespace zelu::bench;

namespace {

// `count` folders below "excluded" (a thousand to a group folder), seeded once.
void seedExcluded(zelu::testing::TestService& svc, const fs::path& dir, const BenchTree::Account& account,
                  int count) {
    const fs::path marker = dir / ("excluded-" + std::to_string(count));
    if (count == 0 || fs::exists(marker)) return;
    std::cerr << "seeding " << count << " excluded folders (once)...\n";
    constexpr int kImportChunk = 20000;
    for (int first = 0; first < count; first += kImportChunk) {
        std::vector<zelu::testing::ImportEntry> chunk;
        for (int i = first; i < std::min(count, first + kImportChunk); ++i)
            chunk.push_back({"excluded/g-" + std::to_string(i / 1000) + "/f-" + std::to_string(i), "folder", "", kTime});
        svc.importTree(account.user, chunk);
        if ((first / kImportChunk) % 25 == 0) std::cerr << "  " << first + int(chunk.size()) << "\n";
    }
    std::ofstream(marker) << "";
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5, files = 100000, excluded = 0;
    fs::path dir;
    std::string zelu = ZELU_CLI_BINARY, before;
    bool hold = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--hold") == 0) hold = true;
        else if (std::strcmp(argv[i], "--rounds") == 0 && hasValue) rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--files") == 0 && hasValue) files = std::max(100, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--dir") == 0 && hasValue) dir = argv[++i];
        else if (std::strcmp(argv[i], "--excluded") == 0 && hasValue) excluded = std::max(0, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--zelu") == 0 && hasValue) zelu = argv[++i];
        else if (std::strcmp(argv[i], "--before") == 0 && hasValue) before = argv[++i];
    }
    const BenchTree tree(files);
    if (dir.empty()) dir = "/tmp/zelu-pass-bench-" + std::to_string(files);
    fs::create_directories(dir / "service");
    const fs::path root = dir / "root";
    tree.buildLocal(root);

    zelu::testing::TestService svc({.chunkSize = 4 * 1024 * 1024, .dataDir = dir / "service", .demoUser = {},
                                    .startTimeout = std::chrono::milliseconds(120000)});
    const BenchTree::Account account = tree.seedRemote(svc, dir);
    seedExcluded(svc, dir, account, excluded);
    const Home home = makeHome(dir, account.token);
    pointAtService(home.settingsFile, svc.baseURL(), svc.caFile());
    const std::vector<std::string> tokenOption = {"--token-file", home.tokenFile.string()};
    auto command = [&](std::vector<std::string> words, const std::string& program = {}) {
        words.insert(words.begin(), program.empty() ? zelu : program);
        words.insert(words.end(), tokenOption.begin(), tokenOption.end());
        return words;
    };
    const fs::path scratch = dir / "cli-runs";
    fs::create_directories(scratch);
    if (!fs::exists(home.root / "bound")) {
        timedRun(command({"folders", "add", root.string()}), home.env, scratch);
        std::ofstream(home.root / "bound") << "";
    }
    if (excluded > 0 && !fs::exists(home.root / "excluded")) {
        timedRun(command({"folders", "exclude", root.string(), "excluded"}), home.env, scratch);
        std::ofstream(home.root / "excluded") << "";
    }
    const std::vector<std::string> text = command({"sync", "--once"});
    const std::vector<std::string> json = command({"sync", "--once", "--json"});
    const std::vector<std::string> beforeText = before.empty() ? text : command({"sync", "--once"}, before);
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

    // Each round runs every command once, the order turned by one each round, so that each
    // goes first as often as the others.
    Series textRatio, jsonRatio, beforeRatio, afterBefore;
    std::vector<double> textTimes, jsonTimes, floorTimes, beforeTimes;
    long textPeak = 0, jsonPeak = 0, beforePeak = 0;
    std::int64_t textBytes = 0, jsonBytes = 0;
    enum Step { TextPass, JsonPass, Floor, BeforePass };
    std::vector<Step> steps = {TextPass, JsonPass, Floor};
    if (!before.empty()) steps.push_back(BeforePass);
    for (int r = 0; r < rounds; ++r) {
        Run t, j, b;
        double f = 0;
        for (std::size_t k = 0; k < steps.size(); ++k) {
            switch (steps[(k + std::size_t(r)) % steps.size()]) {
            case TextPass: t = timedRun(text, home.env, scratch); break;
            case JsonPass: j = timedRun(json, home.env, scratch); break;
            case Floor: f = runChild(find) + runChild(curl); break;
            case BeforePass: b = timedRun(beforeText, home.env, scratch); break;
            }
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
        std::printf("round %d: text %.3f s, --json %.3f s, floor %.3f s; peak %ld / %ld KiB", r + 1, t.seconds,
                    j.seconds, f, t.peakKiB, j.peakKiB);
        if (!before.empty()) {
            beforeTimes.push_back(b.seconds);
            beforeRatio.add(b.seconds / f);
            afterBefore.add(t.seconds / b.seconds);
            beforePeak = std::max(beforePeak, b.peakKiB);
            std::printf("; before %.3f s, peak %ld KiB", b.seconds, b.peakKiB);
        }
        std::printf("\n");
        std::fflush(stdout);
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
    if (!before.empty()) {
        std::printf("  before (%s): median %.3f s, before/floor %s, peak %ld KiB: %.0f bytes per file\n",
                    before.c_str(), median(beforeTimes), beforeRatio.spread().c_str(), beforePeak,
                    double(beforePeak - idle.peakKiB) * 1024.0 / files);
        std::printf("  text after/before, paired by round: %s\n", afterBefore.spread().c_str());
    }
    return 0;
}
