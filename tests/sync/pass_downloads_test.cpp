// Downloads of the file phase while their files are still being flushed: the pass goes
// on to the next paths meanwhile, yet every line comes in key order, a download is
// recorded only once it is in place, and a pass that ends early puts in place and
// records what it had fully received before the failure and leaves no staging file.
#include <gtest/gtest.h>

#include <memory>

#include "service/Cancellation.h"
#include "support/HeldRequest.h"
#include "support/PassChecks.h"
#include "support/PassWorld.h"
#include "sync/SyncTexts.h"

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

std::vector<std::string> stagingFiles(const PassWorld& w) {
    std::vector<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(w.root()))
        if (item.path().filename().string().starts_with(".zelu-download-")) found.push_back(item.path().string());
    return found;
}

// More downloads than are flushed at once, among paths in sync and an upload: the lines
// keep key order.
TEST_F(PassDownloads, LinesKeepKeyOrderAroundDownloadsInFlight) {
    PassWorld w(*service, Binding::Writable);
    constexpr int count = 60;
    for (int i = 1; i < count; i += 2) w.putRemote(name(i), "synced " + name(i));
    w.pass();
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
    EXPECT_EQ(w.localTree(), w.remoteTree());
    EXPECT_EQ(w.manifestKeys(), kindsOf(w.localTree()));
    EXPECT_EQ(stagingFiles(w), std::vector<std::string>{});
}

// The fourth download fails or is cancelled while the three before it may still be on
// their way to disk: those three are in place and recorded, nothing else is, and no
// staging file stays.
TEST_F(PassDownloads, AFailedDownloadLeavesTheOnesBeforeItInPlaceAndRecorded) {
    enum class Ending { Dropped, Refused, Cancelled };
    for (Ending ending : {Ending::Dropped, Ending::Refused, Ending::Cancelled}) {
        SCOPED_TRACE(int(ending));
        PassWorld w(*service, Binding::Writable);
        for (int i = 0; i < 6; ++i) w.putRemote(name(i), "content of " + name(i));
        const FaultSpec fourth{.method = "GET", .pathRegex = "/files$", .nth = 4};
        auto token = std::make_shared<CancelToken>();
        auto pass = [&] {
            CancelScope scope(token);
            EXPECT_ANY_THROW(w.pass());
        };
        if (ending == Ending::Cancelled) {
            whileHeld(*service, fourth, pass, [&] { token->cancel(); });
        } else {
            FaultSpec fault = fourth;
            fault.kind = ending == Ending::Dropped ? FaultKind::Drop : FaultKind::Status;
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

}  // namespace
}  // namespace zelu::testing
