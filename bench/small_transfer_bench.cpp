// Many small files through the service client, beside curl sending the same requests to
// the same stand-in service over one kept-alive connection, in alternating rounds.
//
// Downloads: the client's download of each file (staged, flushed and swapped in) against
// one curl process fetching every file, called one after another and in the file phase
// of a pass (which fetches and flushes a few files at once, each on a connection of its
// own), the latter against curl replaying every request the pass sent. Uploads through the chunked endpoints, each file
// as open, status, its one chunk and completion: once as bare endpoint calls, once
// through the engine's resumable upload (which also records the pending upload in the
// manifest), against curl sending the opens, then the status, chunk and completion
// requests. Prints each round and the medians of the paired ratios, and what landing
// each downloaded file safely costs on this disk (curl writes in place, unflushed).
//
//   small_transfer_bench [--downloads N] [--uploads N] [--rounds N]   # 1000, 3000, 3
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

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

constexpr std::int64_t kTime = 1'700'000'000'000'000'000;

struct World {
    testing::TestService& svc;
    std::string user;
    std::string token;
    fs::path dir;
    std::vector<std::string> authHeaders() const {
        return {"Authorization: Bearer " + token, "Accept: application/json"};
    }
    std::string url(const std::string& apiPath) const { return svc.baseURL() + apiPath; }
};

std::string content(int i) { return std::string(1024, char('a' + i % 26)); }

void freshDir(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
}

// ---- downloads

std::vector<RemoteEntry> seedDownloads(World& w, int count) {
    std::vector<testing::ImportEntry> items;
    for (int i = 0; i < count; ++i) items.push_back({"dl/file-" + std::to_string(i) + ".txt", "file", content(i), kTime});
    for (std::size_t first = 0; first < items.size(); first += 10000)
        w.svc.importTree(w.user, {items.begin() + long(first), items.begin() + long(std::min(items.size(), first + 10000))});
    std::vector<RemoteEntry> files;
    for (const RemoteEntry& e : DesktopAPI(w.svc.baseURL(), w.token).tree())
        if (!e.isDirectory() && e.path.rfind("dl/", 0) == 0) files.push_back(e);
    if (files.size() != std::size_t(count)) fail("the service lists " + std::to_string(files.size()) + " seeded files");
    return files;
}

RunCost oursDownload(World& w, const std::vector<RemoteEntry>& files) {
    const fs::path into = w.dir / "dl-ours";
    freshDir(into);
    DesktopAPI api(w.svc.baseURL(), w.token);
    return measure([&] {
        for (const RemoteEntry& e : files) api.download(e, into / e.path, [](long long, long long) {});
    });
}

RunCost curlDownload(World& w, const std::vector<RemoteEntry>& files) {
    const fs::path into = w.dir / "dl-curl";
    freshDir(into);
    std::vector<CurlRequest> requests;
    for (std::size_t i = 0; i < files.size(); ++i)
        requests.push_back({.url = w.url("api/desktop/v1/files?path=" + percentEncode(files[i].path)),
                            .headers = w.authHeaders(),
                            .output = into / ("file-" + std::to_string(i))});
    writeCurlConfig(w.dir / "download.cfg", w.svc.caFile(), requests);
    return runCurlConfig(w.dir / "download.cfg", w.dir / "download.codes");
}

// The requests of the service log replayed as they were sent: file bodies land in
// place in `into`, anything else is dropped.
std::vector<CurlRequest> replayed(World& w, const std::vector<testing::LoggedRequest>& log, const fs::path& into) {
    std::vector<CurlRequest> requests;
    for (const testing::LoggedRequest& r : log) {
        std::string query;
        for (const auto& [name, value] : r.query) query += (query.empty() ? "?" : "&") + name + "=" + percentEncode(value);
        CurlRequest request{.method = r.method, .url = w.url(r.path.substr(1) + query), .headers = w.authHeaders()};
        if (!r.body.is_null()) {
            request.headers.push_back("Content-Type: application/json");
            request.data = r.body.dump();
        }
        if (r.path == "/api/desktop/v1/files") request.output = into / ("file-" + std::to_string(requests.size()));
        requests.push_back(std::move(request));
    }
    return requests;
}

// A pass of a fresh binding of the seeded folder, which downloads every file, and curl
// sending the requests that pass sent: its listings as well as the downloads.
std::pair<RunCost, RunCost> passDownload(World& w, int round, int count) {
    const fs::path into = w.dir / ("pass-" + std::to_string(round));
    freshDir(into);
    DesktopAPI api(w.svc.baseURL(), w.token, std::nullopt, std::string("dl"));
    SyncEngine engine(api, into);
    w.svc.clearRequestLog();
    SyncSummary summary;
    const RunCost ours = measure([&] { summary = engine.syncOnce(); });
    if (summary.downloaded != count) fail("the pass downloaded " + std::to_string(summary.downloaded) + " files");
    const fs::path curlInto = w.dir / "pass-curl";
    freshDir(curlInto);
    writeCurlConfig(w.dir / "pass.cfg", w.svc.caFile(), replayed(w, w.svc.requestLog(), curlInto));
    const RunCost theirs = runCurlConfig(w.dir / "pass.cfg", w.dir / "pass.codes");
    fs::remove_all(into);
    return {ours, theirs};
}

// What landing a file safely costs on this disk: each file of a download round staged,
// flushed and renamed into place, against writing it in place as curl does. The product
// always lands files the safe way; this only says how much of a download's time the
// file system takes.
RunCost writeFiles(const fs::path& into, int count, bool safely) {
    freshDir(into);
    return measure([&] {
        for (int i = 0; i < count; ++i) {
            const std::string data = content(i), name = "file-" + std::to_string(i);
            const std::string written = safely ? name + ".tmp" : name;
            int fd = ::open((into / written).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 || ::write(fd, data.data(), data.size()) != ssize_t(data.size())) fail("cannot write a file");
            if (safely && ::fsync(fd) != 0) fail("cannot flush a file");
            ::close(fd);
            if (safely && ::rename((into / written).c_str(), (into / name).c_str()) != 0) fail("cannot rename a file");
        }
    });
}

double safeLandingSeconds(World& w, int count) {
    return writeFiles(w.dir / "landing", count, true).seconds - writeFiles(w.dir / "landing", count, false).seconds;
}

// ---- uploads

std::vector<LocalEntry> makeUploadSources(const fs::path& root, int count) {
    freshDir(root);
    std::vector<LocalEntry> entries;
    for (int i = 0; i < count; ++i) {
        std::string name = "file-" + std::to_string(i) + ".txt";
        std::ofstream(root / name) << content(i);
        entries.push_back({name, false, std::int64_t(content(i).size()), 0});
    }
    for (LocalEntry& e : entries) {
        struct stat st {};
        ::stat((root / e.path).c_str(), &st);
        e.mtimeNs = nanosecondsSince1970(st.st_mtim);  // as the scan reads it
    }
    return entries;
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

RunCost oursUploadCalls(World& w, const fs::path& root, const std::vector<LocalEntry>& files, const std::string& folder) {
    DesktopAPI api(w.svc.baseURL(), w.token, std::nullopt, folder);
    api.ensureRemotePath();
    return measure([&] {
        for (const LocalEntry& e : files) {
            UploadInit opened = api.uploadInit(e.path, e.size, e.mtimeNs, std::nullopt);
            api.uploadStatus(opened.upload_id);
            api.uploadChunk(opened.upload_id, 0, readAll(root / e.path), [](long long, long long) {});
            api.uploadComplete(opened.upload_id);
        }
    });
}

RunCost oursUploadEngine(World& w, const fs::path& root, const std::vector<LocalEntry>& files, const std::string& folder) {
    DesktopAPI api(w.svc.baseURL(), w.token, std::nullopt, folder);
    api.ensureRemotePath();
    SyncEngine engine(api, root);
    return measure([&] {
        for (const LocalEntry& e : files) engine.uploadFile(e, std::nullopt, SyncManifest{});
    });
}

std::string initBody(const std::string& path, const LocalEntry& e) {
    return nlohmann::json{{"path", path}, {"size", e.size}, {"last_modified_ns", e.mtimeNs}}.dump();
}

RunCost curlUpload(World& w, const fs::path& root, const std::vector<LocalEntry>& files, const std::string& folder) {
    DesktopAPI(w.svc.baseURL(), w.token, std::nullopt, folder).ensureRemotePath();
    const fs::path replies = w.dir / "init-replies";
    freshDir(replies);
    std::vector<std::string> jsonHeaders = w.authHeaders();
    jsonHeaders.insert(jsonHeaders.end(), {"Content-Type: application/json", "If-None-Match: *"});
    std::vector<CurlRequest> opens;
    for (std::size_t i = 0; i < files.size(); ++i)
        opens.push_back({.method = "POST",
                         .url = w.url("api/desktop/v1/uploads/init"),
                         .headers = jsonHeaders,
                         .data = initBody(folder + "/" + files[i].path, files[i]),
                         .output = replies / std::to_string(i)});
    writeCurlConfig(w.dir / "open.cfg", w.svc.caFile(), opens);
    RunCost cost = runCurlConfig(w.dir / "open.cfg", w.dir / "open.codes");

    std::vector<std::string> chunkHeaders = w.authHeaders();
    chunkHeaders.push_back("Content-Type: application/octet-stream");
    std::vector<CurlRequest> rest;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string id = nlohmann::json::parse(readAll(replies / std::to_string(i))).at("upload_id");
        std::string base = w.url("api/desktop/v1/uploads/" + id);
        rest.push_back({.url = base + "/status", .headers = w.authHeaders()});
        rest.push_back({.method = "PUT", .url = base + "/0", .headers = chunkHeaders, .uploadFile = root / files[i].path});
        rest.push_back({.method = "POST", .url = base + "/complete", .headers = w.authHeaders(), .data = ""});
    }
    writeCurlConfig(w.dir / "finish.cfg", w.svc.caFile(), rest);
    cost += runCurlConfig(w.dir / "finish.cfg", w.dir / "finish.codes");
    return cost;
}

}  // namespace

int main(int argc, char** argv) {
    int downloads = 1000, uploads = 3000, rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--downloads") == 0) downloads = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--uploads") == 0) uploads = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    const fs::path dir = fs::temp_directory_path() / ("zelu-small-transfer-bench-" + std::to_string(::getpid()));
    freshDir(dir);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    {
        testing::TestService svc;
        World w{svc, svc.createUser("bench", 1LL << 40), "", dir};
        w.token = svc.issueDeviceToken(w.user, "bench").token;
        Transport::configure({.extraCABundle = svc.caFile()});

        std::vector<RemoteEntry> remote = seedDownloads(w, downloads);
        std::vector<RunCost> ours, theirs;
        std::vector<double> landings, bareRatios;
        for (int r = 1; r <= rounds; ++r) {
            ours.push_back(oursDownload(w, remote));
            theirs.push_back(curlDownload(w, remote));
            landings.push_back(safeLandingSeconds(w, downloads));
            bareRatios.push_back((ours.back().seconds - landings.back()) / theirs.back().seconds);
            printRound("download", r, ours.back(), theirs.back());
        }
        // Each call flushes its file before it returns, so this loop pays every flush in turn;
        // the pass below is how the client downloads many files, and holds the aim.
        printSummary("download " + std::to_string(downloads) + " files, one download call after another", ours,
                     theirs, std::nullopt);
        std::printf("download: staging, flushing and renaming each file costs %.3f s more than writing it in "
                    "place on this disk; without that the ratio would be %.2f\n",
                    median(landings), median(bareRatios));
        std::vector<RunCost> passes, passCurl;
        for (int r = 1; r <= rounds; ++r) {
            auto [pass, curl] = passDownload(w, r, downloads);
            passes.push_back(pass);
            passCurl.push_back(curl);
            printRound("download pass", r, pass, curl);
        }
        printSummary("download " + std::to_string(downloads) + " files in a pass", passes, passCurl, 1.5);

        const fs::path sources = dir / "up";
        std::vector<LocalEntry> files = makeUploadSources(sources, uploads);
        std::vector<RunCost> calls, engine, curl;
        for (int r = 1; r <= rounds; ++r) {
            const std::string n = std::to_string(r);
            calls.push_back(oursUploadCalls(w, sources, files, "calls-" + n));
            curl.push_back(curlUpload(w, sources, files, "curl-" + n));
            engine.push_back(oursUploadEngine(w, sources, files, "engine-" + n));
            printRound("upload calls", r, calls.back(), curl.back());
            printRound("upload engine", r, engine.back(), curl.back());
        }
        printSummary("upload " + std::to_string(uploads) + " files, endpoint calls", calls, curl, 1.5);
        printSummary("upload " + std::to_string(uploads) + " files, engine uploadFile", engine, curl, 1.5);
    }
    fs::remove_all(dir);
    return 0;
}
