// One large file uploaded in 8 MiB chunks through the engine's resumable upload, beside
// curl sending the same requests (open, status, every chunk, completion) to the same
// stand-in service over one kept-alive connection, in alternating rounds. Prints the
// wall time and the CPU time of the client (this process for ours, the curl processes
// for theirs) and the medians of the paired ratios.
//
//   large_upload_bench [--mib N] [--rounds N]   # default: 1024 MiB, 3 rounds
//
// The source file and its chunk files for curl are written once into
// /tmp/zelu-large-upload-bench-N and reused by later runs.
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <random>

#include <nlohmann/json.hpp>

#include "service/DesktopAPI.h"
#include "support/TransferBench.h"
#include "sync/SyncEngine.h"
#include "sync/local/LocalScan.h"
#include "testing/TestService.h"

using namespace zelu;
using namespace zelu::bench;
namespace fs = std::filesystem;

namespace {

// One size serves as the service's chunk size, the block the source is written in and the length
// of curl's chunk files. Both clients therefore cut the file at the same offsets, and chunk file i
// holds what PUT number i must carry. It has to stay a multiple of 8, because the block is filled
// with whole 64-bit words.
constexpr std::int64_t kChunk = 8 * 1024 * 1024;

// The entry's path is relative to root, and chunks is in upload order: a chunk's position in the
// vector is its index in the request URL.
struct Source {
    fs::path root;
    LocalEntry entry;
    std::vector<fs::path> chunks;
};

// Incompressible bytes, so nothing on the way can shortcut them.
void writeSourceFile(const fs::path& file, std::int64_t size) {
    // The fixed seed gives the same bytes whenever a file of the same size is written.
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> block(kChunk / 8);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (std::int64_t done = 0; done < size; done += kChunk) {
        for (auto& word : block) word = random();
        // The last block may be short: for 12 MiB the loop writes 8 MiB, then 4 MiB.
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(std::min(kChunk, size - done)));
    }
    if (!out) fail("cannot write " + file.string());
}

// The marker is written after everything else, so a run interrupted while preparing leaves none
// and the next run clears the folder and starts over. With the marker present, only the chunk
// list, size check and modification time are worked out again.
Source prepareSource(const fs::path& dir, std::int64_t size) {
    Source s{dir / "root", {"big.bin", false, size, 0}, {}};
    const fs::path file = s.root / s.entry.path;
    const fs::path marker = dir / "complete";
    if (!fs::exists(marker)) {
        std::cerr << "writing the source file and its chunks (once)...\n";
        fs::remove_all(dir);
        fs::create_directories(s.root);
        fs::create_directories(dir / "chunks");
        writeSourceFile(file, size);
        std::ifstream in(file, std::ios::binary);
        std::string buffer(std::size_t(kChunk), '\0');
        // Runs once per started chunk: 20 MiB gives files 0, 1 and 2, the last of 4 MiB. That
        // final read stops short of the buffer, so gcount, not the buffer size, says how much to
        // write.
        for (std::int64_t i = 0; i * kChunk < size; ++i) {
            in.read(buffer.data(), std::streamsize(buffer.size()));
            std::ofstream(dir / "chunks" / std::to_string(i), std::ios::binary).write(buffer.data(), in.gcount());
        }
        std::ofstream(marker) << "";
    }
    for (std::int64_t i = 0; i * kChunk < size; ++i) s.chunks.push_back(dir / "chunks" / std::to_string(i));
    struct stat st {};
    // Also catches a kept source file whose length no longer matches the requested size.
    if (::stat(file.c_str(), &st) != 0 || st.st_size != size) fail("source file missing: " + file.string());
    s.entry.mtimeNs = nanosecondsSince1970(st.st_mtim);  // as the scan reads it
    return s;
}

// The remote folder and the engine are set up before measuring starts, so the cost covers the
// uploadFile call alone.
RunCost ours(testing::TestService& svc, const std::string& token, const Source& s, const std::string& folder) {
    DesktopAPI api(svc.baseURL(), token, std::nullopt, folder);
    api.ensureRemotePath();
    SyncEngine engine(api, s.root);
    return measure([&] { engine.uploadFile(s.entry, std::nullopt, SyncManifest{}); });
}

// Takes two curl runs, because the later URLs need the upload_id from the reply to the first.
// Their costs are added; creating the folder, writing the configs and parsing the reply stay
// outside them.
RunCost curl(testing::TestService& svc, const std::string& token, const Source& s, const std::string& folder,
             const fs::path& dir) {
    DesktopAPI(svc.baseURL(), token, std::nullopt, folder).ensureRemotePath();
    const std::vector<std::string> auth = {"Authorization: Bearer " + token, "Accept: application/json"};
    std::vector<std::string> open = auth, chunk = auth;
    open.insert(open.end(), {"Content-Type: application/json", "If-None-Match: *"});
    chunk.push_back("Content-Type: application/octet-stream");
    const std::string body = nlohmann::json{{"path", folder + "/" + s.entry.path},
                                            {"size", s.entry.size},
                                            {"last_modified_ns", s.entry.mtimeNs}}
                                 .dump();
    writeCurlConfig(dir / "open.cfg", svc.caFile(),
                    {{.method = "POST", .url = svc.baseURL() + "api/desktop/v1/uploads/init", .headers = open,
                      .data = body, .output = dir / "open.json"}});
    RunCost cost = runCurlConfig(dir / "open.cfg", dir / "open.codes");

    std::ifstream reply(dir / "open.json");
    const std::string base = svc.baseURL() + "api/desktop/v1/uploads/" +
                             nlohmann::json::parse(reply).at("upload_id").get<std::string>();
    // The order matters: status, then the chunks by index, then completion once every chunk has
    // been sent.
    std::vector<CurlRequest> rest = {{.url = base + "/status", .headers = auth}};
    for (std::size_t i = 0; i < s.chunks.size(); ++i)
        rest.push_back({.method = "PUT", .url = base + "/" + std::to_string(i), .headers = chunk, .uploadFile = s.chunks[i]});
    rest.push_back({.method = "POST", .url = base + "/complete", .headers = auth, .data = ""});
    writeCurlConfig(dir / "finish.cfg", svc.caFile(), rest);
    cost += runCurlConfig(dir / "finish.cfg", dir / "finish.codes");
    return cost;
}

}  // namespace

int main(int argc, char** argv) {
    std::int64_t mib = 1024;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mib") == 0) mib = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    // The size is part of the folder name, so runs with different sizes never share a source file
    // or marker.
    const fs::path dir = "/tmp/zelu-large-upload-bench-" + std::to_string(mib);
    // Shifting by 20 turns MiB into bytes: 1024 becomes 1,073,741,824, which makes 128 chunks.
    Source source = prepareSource(dir, mib << 20);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);

    testing::TestService svc({.chunkSize = kChunk});
    std::string user = svc.createUser("bench", 1LL << 40);
    std::string token = svc.issueDeviceToken(user, "bench").token;
    // Must come before the first DesktopAPI request, which needs the service's certificate to be
    // accepted.
    Transport::configure({.extraCABundle = svc.caFile()});

    std::vector<RunCost> oursCosts, curlCosts;
    // Each round uploads into folders named after it, and each copy is removed outside the
    // measured part.
    for (int r = 1; r <= rounds; ++r) {
        const std::string n = std::to_string(r);
        oursCosts.push_back(ours(svc, token, source, "ours-" + n));
        svc.remove(user, "ours-" + n);  // keeps the service's disk use to one copy
        curlCosts.push_back(curl(svc, token, source, "curl-" + n, dir));
        svc.remove(user, "curl-" + n);
        printRound("upload", r, oursCosts.back(), curlCosts.back());
    }
    printSummary("upload " + std::to_string(mib) + " MiB in 8 MiB chunks", oursCosts, curlCosts, 1.1, 1.3);
    return 0;
}
