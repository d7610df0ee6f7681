// Downloads of the file phase, fetched several at once: the pass goes on to the next
// paths meanwhile and transfers finish in any order, yet every line comes in key order,
// a download is recorded only once it is in place, and a pass that ends early puts in
// place and records the downloads before the failure in key order, stops the transfers
// still running and leaves no staging file.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "service/Cancellation.h"
#include "service/Errors.h"
#include "support/HeldRequest.h"
#include "support/PassChecks.h"
#include "support/PassWorld.h"
#include "sync/records/SyncTexts.h"

namespace zelu::testing {
namespace {

namespace fs = std::filesystem;
namespace t = texts;

class PassDownloads : public PassTest {};

std::string name(int i) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "f%03d.txt", i);
    return buffer;
}

// The download of one file: its name is in the request's query.
FaultSpec downloadOf(const std::string& file) {
    return {.method = "GET", .pathRegex = "/files$", .queryRegex = "(^|&)path=" + file + "(&|$)"};
}

// Where the download of `file` came among the pass's downloads as the service answered
// them (the log takes each request as its reply is sent).
std::size_t answeredAs(TestService& svc, const std::string& file) {
    std::size_t place = 0;
    for (const LoggedRequest& r : svc.requestLog()) {
        if (r.method != "GET" || r.path != "/api/desktop/v1/files") continue;
        if (r.queryValue("path") == file) return place;
        ++place;
    }
    return place;
}

std::vector<std::string> stagingFiles(const PassWorld& w) {
    std::vector<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(w.root()))
        if (item.path().filename().string().starts_with(".zelu-download-")) found.push_back(item.path().string());
    return found;
}

// More downloads than are fetched at once, among paths in sync and an upload, the first
// one held so that those after it finish first: the lines keep key order.
TEST_F(PassDownloads, LinesKeepKeyOrderAroundDownloadsInFlight) {
    PassWorld w(*service, Binding::Writable);
    constexpr int count = 60;
    for (int i = 1; i < count; i += 2) w.putRemote(name(i), "synced " + name(i));
    w.pass();
    FaultSpec held = downloadOf(name(0));
    held.kind = FaultKind::Delay;
    held.delayMs = 300;
    service->injectFault(held);
    service->clearRequestLog();
    Lines expected;
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 1) {
            expected.emplace_back(name(i), line(t::inSync));
        } else if (i == 30) {
            w.putLocal(name(i), "made here");
            expected.emplace_back(name(i), line(t::uploaded));
        } else {
            w.putRemote(name(i), "new " + name(i));
            expected.emplace_back(name(i), line(t::downloaded));
        }
    }
    EXPECT_EQ(linesOf(w.pass()), expected);
    EXPECT_GT(answeredAs(*service, name(0)), 0u) << "the held download finished first: nothing overtook it";
    EXPECT_EQ(w.localTree(), w.remoteTree());
    EXPECT_EQ(w.manifestKeys(), kindsOf(w.localTree()));
    EXPECT_EQ(stagingFiles(w), std::vector<std::string>{});
}

// The fourth download meets a failure of the whole pass (the account refused, the service
// asking for a pause) or is cancelled while the others around it are in flight: the
// three before it are in place and recorded, nothing else is, and no staging file stays.
TEST_F(PassDownloads, AFailedDownloadLeavesTheOnesBeforeItInPlaceAndRecorded) {
    enum class Ending { Unauthorised, PauseAsked, Cancelled };
    for (Ending ending : {Ending::Unauthorised, Ending::PauseAsked, Ending::Cancelled}) {
        SCOPED_TRACE(int(ending));
        PassWorld w(*service, Binding::Writable);
        for (int i = 0; i < 6; ++i) w.putRemote(name(i), "content of " + name(i));
        const FaultSpec fourth = downloadOf(name(3));
        auto token = std::make_shared<CancelToken>();
        auto pass = [&] {
            CancelScope scope(token);
            EXPECT_ANY_THROW(w.pass());
        };
        if (ending == Ending::Cancelled) {
            whileHeld(*service, fourth, pass, [&] {
                for (int i = 0; i < 300 && !fs::exists(w.root() / name(2)); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                token->cancel();
            });
        } else {
            FaultSpec fault = fourth;
            fault.status = ending == Ending::Unauthorised ? 401 : 429;
            service->injectFault(fault);
            pass();
        }
        const Tree firstThree{{name(0), "content of " + name(0)},
                              {name(1), "content of " + name(1)},
                              {name(2), "content of " + name(2)}};
        EXPECT_EQ(w.localTree(), firstThree);
        Tree recorded;
        for (const auto& [path, entry] : w.engine().loadManifest().entries) recorded[path] = "f";
        EXPECT_EQ(recorded, kindsOf(firstThree));
        EXPECT_EQ(stagingFiles(w), std::vector<std::string>{});

        service->clearFaults();
        SyncSummary next = w.pass();
        EXPECT_EQ(next.downloaded, 3);
        EXPECT_EQ(next.unchanged, 3);
        EXPECT_EQ(w.localTree(), w.remoteTree());
    }
}

// A failure does not wait for the transfers still running: a download stalled by the
// service is stopped with the pass, and leaves no staging file. The first download is
// held a little, so that the failure is weighed while the stalled one is on its way.
TEST_F(PassDownloads, AFailureStopsTheTransfersStillRunning) {
    PassWorld w(*service, Binding::Writable);
    for (int i = 0; i < 3; ++i) w.putRemote(name(i), "content of " + name(i));
    FaultSpec held = downloadOf(name(0));
    held.kind = FaultKind::Delay;
    held.delayMs = 500;
    service->injectFault(held);
    FaultSpec stalled = downloadOf(name(2));
    stalled.kind = FaultKind::Delay;
    stalled.delayMs = 8000;
    const std::int64_t stall = service->injectFault(stalled);
    FaultSpec refused = downloadOf(name(1));
    refused.status = 429;  // a failure of the pass, not of the path
    refused.body = R"({"detail":"injected"})";
    service->injectFault(refused);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(w.pass(), APIError);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(service->faultFired(stall), 1) << "the stalled download was never in flight";
    EXPECT_LT(took, std::chrono::seconds(4)) << "the pass waited for the stalled download";
    EXPECT_EQ(w.localTree(), (Tree{{name(0), "content of " + name(0)}}));
    EXPECT_EQ(stagingFiles(w), std::vector<std::string>{});
}

}  // namespace
}  // namespace zelu::testing
