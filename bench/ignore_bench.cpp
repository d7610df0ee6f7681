// The cost of ignore rules in a reconcile pass with nothing to do: the same pass over
// the same tree (pass_bench's: 100,000 files in 10,000 folders, locally and on the
// stand-in service) with 50 patterns and the built-in list, and with neither, taking
// turns at going first. The patterns name nothing in the tree, so both passes do the
// same work but for the matching, which meets every path of every view.
//
// The rules file is in the tree in both variants: its two versions (50 patterns, and as
// many bytes of comment) have one size and one modification time, so the pass sees no
// change to it. Prints each round, the median of each and the median of the paired
// ratios.
//
//   ignore_bench [--rounds N] [--files N] [--dir DIR]
//   # default: 9 rounds, 100000 files, /tmp/zelu-ignore-bench-N
#include <cstring>

#include "service/DesktopAPI.h"
#include "service/Transport.h"
#include "support/BenchTree.h"
#include "sync/SyncEngine.h"
#include "sync/local/IgnoreRules.h"

namespace {

using namespace zelu::bench;

// Fifty lines of the kinds people write: names, suffixes, prefixes, anchored paths,
// folders only, `**`, classes, re-includes.
const char* const kPatterns[] = {
    "*.o",          "*.obj",          "*.class",          "*.pyc",          "__pycache__/",
    "node_modules/", "build/",        "/dist",            "target/",        "**/.cache/",
    "logs/**",      "*.log",          "tmp-*",            "[Tt]humbs.db",   "*.sw[a-p]",
    "docs/**/*.pdf", "folder-*/sub-*/core.[0-9]*", "folder-*/sub-*/*.tmp", "**/out/*.bin", "/.idea/",
    ".vscode/",     "*.iml",          "*.bak",            "*.orig",         "*.rej",
    "cmake-build-*/", "CMakeCache.txt", "*.a",            "*.so",           "*.so.*",
    "*.dylib",      ".venv/",         "venv/",            "*.egg-info/",    ".pytest_cache/",
    "coverage/",    "*.lcov",         ".nyc_output/",     "*.tsbuildinfo",  ".next/",
    "*.iso",        "*.vdi",          "*.vmdk",           "Desktop.ini",    "$RECYCLE.BIN/",
    "*.lnk",        "sub-[!0-9]*/",   "file-*.dat.old",   "!important.log", "**/generated/**",
};
static_assert(std::size(kPatterns) == 50);

std::string withPatterns() {
    std::string text;
    for (const char* line : kPatterns) text += std::string(line) + "\n";
    return text;
}

// As many bytes, all comment.
std::string withoutPatterns(std::size_t bytes) { return "#" + std::string(bytes - 2, '-') + "\n"; }

void writeRules(const fs::path& root, const std::string& text) {
    const fs::path file = root / zelu::ignoreFileName;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    fs::last_write_time(file, fs::file_time_type(std::chrono::seconds(1'600'000'000)));
}

int childMain(char** argv) {
    zelu::Transport::configure({.extraCABundle = std::string(argv[4])});
    zelu::DesktopAPI api(argv[2], std::string(argv[3]));
    zelu::SyncEngine engine(api, argv[5]);
    engine.setDefaultIgnores(std::strcmp(argv[6], "1") == 0);
    const zelu::SyncSummary s = engine.syncOnce();
    return s.uploaded + s.downloaded + s.deleted + s.conflicts == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "--pass") == 0) return childMain(argv);
    int rounds = 9, files = 100000;
    fs::path dir;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--files") == 0) files = std::max(100, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
    }
    const BenchTree tree(files);
    if (dir.empty()) dir = "/tmp/zelu-ignore-bench-" + std::to_string(files);
    fs::create_directories(dir / "service");
    fs::create_directories(dir / "data");
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    const fs::path root = dir / "root";
    tree.buildLocal(root);
    zelu::testing::TestService svc({.chunkSize = 4 * 1024 * 1024, .dataDir = dir / "service", .demoUser = {},
                                    .startTimeout = std::chrono::milliseconds(120000)});
    const BenchTree::Account account = tree.seedRemote(svc, dir);
    const std::string self = fs::canonical("/proc/self/exe").string();
    auto pass = [&](bool rules) {
        writeRules(root, rules ? withPatterns() : withoutPatterns(withPatterns().size()));
        return std::vector<std::string>{self, "--pass", svc.baseURL(), account.token, svc.caFile(), root.string(),
                                        rules ? "1" : "0"};
    };
    // The first pass uploads the rules file (and may meet what an interrupted run left).
    std::cerr << "first pass (writes the baseline)...\n";
    runChild(pass(false), nullptr, false, {0, 3});
    runChild(pass(true), nullptr, false, {0, 3});
    std::vector<double> with, without, ratios;
    for (int r = 0; r < rounds; ++r) {
        const bool rulesFirst = r % 2 == 0;
        double w = 0, n = 0;
        for (bool rules : {rulesFirst, !rulesFirst}) (rules ? w : n) = runChild(pass(rules));
        with.push_back(w);
        without.push_back(n);
        ratios.push_back(w / n);
        std::printf("round %d: with 50 patterns and the built-in list %.3f s, without %.3f s, ratio %.3f\n", r + 1, w,
                    n, w / n);
    }
    std::printf("median with %.3f s, median without %.3f s, median ratio %.3f (aim: under 1.05)\n", median(with),
                median(without), median(ratios));
    return 0;
}
