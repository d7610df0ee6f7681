// Peak memory of the whole exchange for the largest replies a service can send: a long
// remote listing and an oversized error body, served over HTTPS on 127.0.0.1 by the
// tests' hostile server (which generates each body while sending it, so the server
// itself holds only one piece at a time).
//
//   reply_memory_bench listing [ENTRIES]     tree() of ENTRIES entries (default 1,000,000)
//   reply_memory_bench view [ENTRIES]        the same listing taken into a pass's remote view
//                                            (RemoteGathering), the form a pass keeps it in
//   reply_memory_bench error [KIB]           me() answered 500 with a KIB-KiB "detail" text (default 262144)
//   reply_memory_bench elements [KIB]        the same, the "detail" an array of KIB x 512 zeros: the
//                                            costliest document a body of that size can parse to
//
// Run it under /usr/bin/time -v and read "Maximum resident set size"; the same source
// builds against an older tree of the service client for a before/after pair.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hostile/HostileServer.h"
#include "service/DesktopAPI.h"
#include "sync/pass/PassViews.h"

using namespace zelu;
using namespace zelu::test;

namespace {

const std::string kEntry =
    R"({"path":"folder/sub/file-with-a-name.txt","type":"file","size_bytes":12345,"mtime_ns":1700000000000000000,"etag":"0123456789abcdef"},)";

ScriptedReply listing(std::size_t entries) {
    return ScriptedReply::repeated(200, "{\"entries\":[", kEntry, entries - 1,
                                   R"({"path":"z","type":"folder","size_bytes":0,"mtime_ns":0,"etag":"e"}],)"
                                   R"("count":1,"user_id":"u","scope":"s"})");
}

ScriptedReply errorBody(std::size_t kibibytes) {
    return ScriptedReply::repeated(500, "{\"detail\":\"", std::string(1024, 'x'), kibibytes, "\"}");
}

ScriptedReply elementsBody(std::size_t kibibytes) {
    std::string zeros;
    for (int i = 0; i < 512; ++i) zeros += "0,";
    return ScriptedReply::repeated(500, "{\"detail\":[", zeros, kibibytes, "0]}");
}

ScriptedReply replyFor(const std::string& mode, std::size_t amount) {
    if (mode == "listing" || mode == "view") return listing(amount);
    return mode == "elements" ? elementsBody(amount) : errorBody(amount);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "listing";
    const bool listed = mode == "listing" || mode == "view";
    const std::size_t amount = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : (listed ? 1'000'000 : 262'144);
    HostileServer server([&](const RawRequest&) { return replyFor(mode, amount); });
    TransportSettings settings;
    settings.extraCABundle = server.caFile();
    Transport::configure(settings);
    DesktopAPI api(server.baseURL(), std::string("token"));
    const auto start = std::chrono::steady_clock::now();
    std::string outcome;
    try {
        if (mode == "view") {
            RemoteGathering gathering;
            api.tree(gathering);
            // The scripted entries repeat one path: the peak is that of all of them taken,
            // before the view keeps one item per key.
            outcome = std::to_string(gathering.finish().items.size()) + " items in the view";
        } else {
            outcome = mode == "listing" ? std::to_string(api.tree().size()) + " entries" : api.me().user_id;
        }
    } catch (const std::exception& e) {
        outcome = std::string("failed: ") + std::string(e.what()).substr(0, 120);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s %zu: %s in %.2f s\n", mode.c_str(), amount, outcome.c_str(), seconds);
    return 0;
}
