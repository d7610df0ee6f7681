// A reconcile pass with nothing to do, beside the floor it cannot beat, run side by side.
//
// The tree: 100,000 files in 10,000 folders, locally and on the stand-in service (seeded
// once through its admin interface into a kept data folder; later runs reuse both). A
// first pass writes the baseline; then each round times one pass against the floor: one
// stat walk of the tree with find(1) plus one raw fetch of the same tree listing with
// curl(1) into /dev/null (no parse: the floor is what the pass cannot avoid). curl
// trusts what the pass trusts, the system's certificates and the stand-in's, as it
// would by default with the stand-in's added. The pass and the floor take turns at
// going first. When unison(1) is installed, each round also times its no-change run
// between the tree and a kept copy of it. Prints the median of each, the median of the
// paired ratios, and the peak memory of a process that runs one pass, less that of one
// that runs none, per tracked file.
//
//   pass_bench [--rounds N] [--files N] [--dir DIR] [--pass-binary PATH]
//   # default: 100000 files, /tmp/zelu-pass-bench-N; the passes run in this program, or
//   # in PATH (an older build of this bench, to measure before and after on one tree)
#include <cstring>

#include <curl/curl.h>

#include "service/DesktopAPI.h"
#include "service/Transport.h"
#include "support/BenchTree.h"
#include "sync/SyncEngine.h"

namespace {

using namespace zelu::bench;

// One stat walk and one fetched (unparsed) listing, each timed.
struct Floor {
    double find, curl;
    double total() const { return find + curl; }
};

Floor floorSeconds(const fs::path& root, const std::string& url, const std::string& token, const fs::path& ca) {
    return {runChild({"find", root.string(), "-printf", "%s %T@\\n"}),
            runChild({"curl", "-sf", "--cacert", ca.string(), "-H", "Authorization: Bearer " + token, "-H",
                      "Accept: application/json", "-o", "/dev/null", url + "api/desktop/v1/tree"})};
}

// unison between the tree and a copy of it, both kept in the data folder.
std::vector<std::string> unisonCommand(const fs::path& root, const fs::path& dir) {
    ::setenv("UNISON", (dir / "unison").c_str(), 1);
    return {"unison", root.string(), (dir / "replica").string(), "-batch", "-auto", "-silent", "-times",
            "-confirmbigdel=false"};
}

void prepareUnison(const std::vector<std::string>& command, const fs::path& root, const fs::path& dir) {
    if (fs::exists(dir / "unison" / "ready")) return;
    std::cerr << "copying the tree for unison (once)...\n";
    fs::remove_all(dir / "replica");
    runChild({"cp", "-a", root.string(), (dir / "replica").string()});
    fs::create_directories(dir / "unison");
    runChild(command);  // builds its archives
    std::ofstream(dir / "unison" / "ready") << "";
}

int childMain(int argc, char** argv) {
    const std::string mode = argv[1];
    if (mode == "--noop") {
        reportOwnPeak();
        return 0;
    }
    if (argc < 6) return 2;
    zelu::Transport::configure({.extraCABundle = std::string(argv[4])});
    zelu::DesktopAPI api(argv[2], std::string(argv[3]));
    zelu::SyncEngine engine(api, argv[5]);
    zelu::SyncSummary s = engine.syncOnce();
    std::printf("%s\n", s.message().c_str());
    reportOwnPeak();
    return s.uploaded + s.downloaded + s.deleted + s.conflicts == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--pass") == 0 || std::strcmp(argv[1], "--noop") == 0))
        return childMain(argc, argv);
    int rounds = 5, files = 100000;
    fs::path dir;
    std::string passBinary = fs::canonical("/proc/self/exe").string();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--files") == 0) files = std::max(100, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
        if (std::strcmp(argv[i], "--pass-binary") == 0) passBinary = argv[i + 1];
    }
    const BenchTree tree(files);
    if (dir.empty()) dir = "/tmp/zelu-pass-bench-" + std::to_string(files);
    fs::create_directories(dir / "service");
    fs::create_directories(dir / "data");
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv(kPeakFileVar, (dir / "peak-kib").c_str(), 1);
    const fs::path root = dir / "root";
    tree.buildLocal(root);

    zelu::testing::TestService svc({.chunkSize = 4 * 1024 * 1024, .dataDir = dir / "service", .demoUser = {},
                                    .startTimeout = std::chrono::milliseconds(120000)});
    const BenchTree::Account account = tree.seedRemote(svc, dir);
    const std::vector<std::string> pass = {passBinary, "--pass", svc.baseURL(), account.token, svc.caFile(), root.string()};
    const bool withUnison = onPath("unison");
    const std::vector<std::string> unison = unisonCommand(root, dir);
    if (withUnison) prepareUnison(unison, root, dir);
    const fs::path trust = floorTrust(dir, svc.caFile());

    std::cerr << "first pass (writes the baseline)...\n";
    runChild(pass, nullptr, false);

    std::vector<double> passTimes, floorTimes, unisonTimes, ratios, unisonRatios;
    long passRss = 0, noopRss = 0;
    for (int r = 0; r < rounds; ++r) {
        const bool passFirst = r % 2 == 0;
        double p = passFirst ? runChild(pass, &passRss) : 0;
        const Floor parts = floorSeconds(root, svc.baseURL(), account.token, trust);
        if (!passFirst) p = runChild(pass, &passRss);
        const double f = parts.total();
        passTimes.push_back(p);
        floorTimes.push_back(f);
        ratios.push_back(p / f);
        std::printf("round %d: pass %.3f s, floor %.3f s (find %.3f + curl %.3f), ratio %.2f", r + 1, p, f, parts.find,
                    parts.curl, p / f);
        if (withUnison) {
            double u = runChild(unison);
            unisonTimes.push_back(u);
            unisonRatios.push_back(p / u);
            std::printf(", unison %.3f s, pass/unison %.2f", u, p / u);
        }
        std::printf("\n");
    }
    runChild({passBinary, "--noop"}, &noopRss);
    std::printf("median pass %.3f s, median floor (find + curl) %.3f s, median ratio %.2f (aim: at most 1.30)\n",
                median(passTimes), median(floorTimes), median(ratios));
    if (withUnison)
        std::printf("median unison %.3f s, median pass/unison %.2f (aim: under 1.00)\n", median(unisonTimes),
                    median(unisonRatios));
    else
        std::printf("unison is not installed: no comparison with it\n");
    std::printf("peak memory of a pass: %ld KiB (a process doing nothing: %ld KiB), %.0f bytes per tracked file "
                "(aim: at most 600)\n",
                passRss, noopRss, double(passRss - noopRss) * 1024.0 / files);
    return 0;
}
