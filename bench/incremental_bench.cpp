// A pass after k local edits in an N-file binding, beside what those edits must cost:
// a pass with nothing to do plus k single-file uploads of the same files (the requests
// the upload sends, with no manifest work), run side by side in every round.
//
// The tree is pass_bench's (100,000 files in 10,000 folders by default), in a data folder
// of its own; the single-file uploads go to a second account that holds the same tree,
// so they never show up in the binding and the service does as much work per request
// as for the binding's own (its cost per upload grows with the account). Each round edits k files spread over the tree, then times the pass that
// uploads them, a pass with nothing to do, and the k uploads; it prints the medians and
// the median of the paired ratios edit pass / (quiet pass + uploads).
//
//   incremental_bench [--files N] [--edits K] [--rounds R] [--dir DIR] [--pass-binary PATH]
//   # default: 100000 files, 100 edits, 3 rounds, /tmp/zelu-incremental-bench-N; with
//   # PATH the passes run in that program's --pass mode (an older pass_bench, say)
#include <cstring>
#include <optional>

#include "service/DesktopAPI.h"
#include "service/Transport.h"
#include "support/BenchEdits.h"
#include "support/BenchTree.h"
#include "sync/SyncEngine.h"

namespace {

using namespace zelu::bench;

// Child: one pass; prints how many files it uploaded.
int passChild(char** argv) {
    zelu::Transport::configure({.extraCABundle = std::string(argv[4])});
    zelu::SyncEngine engine(zelu::DesktopAPI(argv[2], std::string(argv[3])), argv[5]);
    zelu::SyncSummary s = engine.syncOnce();
    std::printf("%d\n", s.uploaded);
    return s.downloaded + s.deleted + s.conflicts == 0 ? 0 : 3;
}

// Child: the edited files uploaded one by one as new files of the other account, with the
// requests a resumable upload sends (open, status, chunks, complete).
int uploadsChild(char** argv) {
    zelu::Transport::configure({.extraCABundle = std::string(argv[4])});
    const zelu::DesktopAPI api(argv[2], std::string(argv[3]));
    const fs::path root = argv[5];
    const BenchTree tree(std::atoi(argv[6]));
    const std::string round = argv[8];
    for (int i : editedFiles(tree.files(), std::atoi(argv[7]))) {
        std::ifstream in(root / tree.filePath(i), std::ios::binary);
        zelu::Bytes content(std::istreambuf_iterator<char>(in), {});
        auto opened = api.uploadInit("round-" + round + "-file-" + std::to_string(i) + ".dat",
                                     std::int64_t(content.size()), kTime, std::nullopt);
        api.uploadStatus(opened.upload_id);
        const auto piece = std::size_t(opened.chunk_size);
        for (std::int64_t c = 0; c < opened.chunk_count; ++c)
            api.uploadChunk(opened.upload_id, c, content.substr(std::min(content.size(), std::size_t(c) * piece), piece));
        api.uploadComplete(opened.upload_id);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 5 && std::strcmp(argv[1], "--pass") == 0) return passChild(argv);
    if (argc > 8 && std::strcmp(argv[1], "--uploads") == 0) return uploadsChild(argv);
    int files = 100000, edits = 100, rounds = 3;
    fs::path dir;
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::string passBinary = self;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--files") == 0) files = std::max(100, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--edits") == 0) edits = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
        if (std::strcmp(argv[i], "--pass-binary") == 0) passBinary = argv[i + 1];
    }
    edits = std::min(edits, files);
    const BenchTree tree(files);
    if (dir.empty()) dir = "/tmp/zelu-incremental-bench-" + std::to_string(files);
    fs::create_directories(dir / "service");
    fs::create_directories(dir / "data");
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    const fs::path root = dir / "root";
    tree.buildLocal(root);

    zelu::testing::TestService svc({.chunkSize = 4 * 1024 * 1024, .dataDir = dir / "service", .demoUser = {},
                                    .startTimeout = std::chrono::milliseconds(120000)});
    const BenchTree::Account account = tree.seedRemote(svc, dir);
    const BenchTree::Account other = tree.seedRemote(svc, dir, "peer");
    const std::vector<std::string> pass = {passBinary, "--pass", svc.baseURL(), account.token, svc.caFile(), root.string()};

    std::cerr << "first pass (settles the binding)...\n";
    runChild(pass, nullptr, false);

    std::vector<double> editTimes, quietTimes, uploadTimes, ratios;
    const int firstRound = int(Clock::now().time_since_epoch().count() % 1000000);  // fresh names each run
    for (int r = 0; r < rounds; ++r) {
        editLocally(tree, root, edits, firstRound + r);
        double e = runChild(pass, nullptr, true, {0, 3});  // pass_bench's pass reports uploads as 3
        double q = runChild(pass);
        double u = runChild({self, "--uploads", svc.baseURL(), other.token, svc.caFile(), root.string(),
                             std::to_string(files), std::to_string(edits), std::to_string(firstRound + r)});
        editTimes.push_back(e);
        quietTimes.push_back(q);
        uploadTimes.push_back(u);
        ratios.push_back(e / (q + u));
        std::printf("round %d: %d edits in %d files: pass %.3f s; quiet pass %.3f s + %d uploads %.3f s; ratio %.2f\n",
                    r + 1, edits, files, e, q, edits, u, e / (q + u));
    }
    std::printf("median edit pass %.3f s, median quiet pass %.3f s, median uploads %.3f s, median ratio %.2f "
                "(aim: at most 1.30)\n",
                median(editTimes), median(quietTimes), median(uploadTimes), median(ratios));
    return 0;
}
