// Peak heap of decoding one remote listing reply: the JSON document decoder against the
// streaming decoder, side by side on the same in-memory body.
//
//   tree_decode_bench [--entries N] [--decoder document|stream]   (default 100000, both)
//
// Every allocation goes through the counting operator new below, so the figures are the
// bytes live on the heap at the worst moment of each decode, above what was live before
// it (the body itself is not counted), the bytes the decoded entries keep, and the number
// of allocations (each also costs malloc's own bookkeeping, not counted in the bytes).
// With --decoder only that one runs, so the process's peak RSS (e.g. /usr/bin/time -f %M)
// can be compared between two runs.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "service/TreeStreamDecoder.h"

namespace {

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};
std::atomic<std::size_t> allocations{0};

// The size is kept in a header so delete can account for it; 16 bytes keeps alignment.
constexpr std::size_t kHeader = 16;

void* allocate(std::size_t n) {
    auto* p = static_cast<unsigned char*>(std::malloc(n + kHeader));
    if (!p) throw std::bad_alloc();
    std::memcpy(p, &n, sizeof n);
    allocations.fetch_add(1);
    std::size_t now = live.fetch_add(n) + n;
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return p + kHeader;
}

void release(void* q) noexcept {
    if (!q) return;
    auto* p = static_cast<unsigned char*>(q) - kHeader;
    std::size_t n;
    std::memcpy(&n, p, sizeof n);
    live.fetch_sub(n);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

std::string makeBody(std::size_t n) {
    std::string body = "{\"entries\":[";
    char line[320];
    for (std::size_t i = 0; i < n; ++i) {
        bool folder = i % 20 == 0;
        std::snprintf(line, sizeof line,
                      "%s{\"path\":\"projects/p%03zu/src/module%02zu/file%06zu.cpp\",\"type\":\"%s\","
                      "\"size_bytes\":%zu,\"mtime_ns\":%llu,\"etag\":\"%016zx%016zx\",\"resource_id\":\"r%08zu\"}",
                      i ? "," : "", i / 1000, (i / 50) % 100, i, folder ? "folder" : "file", i * 37 % 100000,
                      1700000000000000000ULL + i, i * 2654435761u, i, i);
        body += line;
    }
    body += "],\"count\":" + std::to_string(n) + ",\"user_id\":\"u1\",\"scope\":\"home\"}";
    return body;
}

struct Measure {
    std::size_t peakBytes;
    std::size_t keptBytes;
    std::size_t allocations;
    double seconds;
};

template <class Decode>
Measure measure(Decode decode) {
    std::size_t before = live.load();
    peak.store(before);
    std::size_t allocationsBefore = allocations.load();
    auto start = std::chrono::steady_clock::now();
    std::vector<zelu::RemoteEntry> entries = decode();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Measure m{peak.load() - before, live.load() - before, allocations.load() - allocationsBefore, seconds};
    if (entries.empty()) std::abort();
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t n = 100000;
    std::string only;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--entries") n = std::strtoull(argv[i + 1], nullptr, 10);
        if (std::string(argv[i]) == "--decoder") only = argv[i + 1];
    }

    std::string body = makeBody(n);
    auto document = [&] { return zelu::TreeResponse::fromJSON(zelu::json::parseObject(body)).entries; };
    auto streaming = [&] { return zelu::decodeTreeResponse(body).entries; };
    if (only == "document" || only == "stream") {
        Measure m = only == "document" ? measure(document) : measure(streaming);
        std::printf("%s: peak %zu bytes (%.0f B/entry) above the body of %zu bytes, in %.3f s (%.0f MB/s)\n",
                    only.c_str(), m.peakBytes, double(m.peakBytes) / double(n), body.size(), m.seconds,
                    double(body.size()) / m.seconds / 1e6);
        return 0;
    }
    Measure dom = measure(document);
    Measure stream = measure(streaming);

    auto perEntry = [n](std::size_t bytes) { return double(bytes) / double(n); };
    std::printf("entries: %zu, body: %zu bytes (%.0f B/entry, not counted below)\n", n, body.size(),
                perEntry(body.size()));
    std::printf("%-10s %14s %12s %14s %12s %12s %10s\n", "decoder", "peak bytes", "peak B/ent", "kept bytes",
                "kept B/ent", "allocations", "seconds");
    for (auto [name, m] : {std::pair{"document", dom}, std::pair{"stream", stream}})
        std::printf("%-10s %14zu %12.0f %14zu %12.0f %12zu %10.3f\n", name, m.peakBytes, perEntry(m.peakBytes),
                    m.keptBytes, perEntry(m.keptBytes), m.allocations, m.seconds);
    std::printf("peak ratio document/stream: %.2f   time ratio stream/document: %.2f\n",
                double(dom.peakBytes) / double(stream.peakBytes), stream.seconds / dom.seconds);
    return 0;
}
