// A request of one path that the service refuses or drops, or a download of the wrong
// length, leaves that path out: every other path of a mixed workload converges in the
// same pass, the path keeps its baseline and gets a line with the service's text, the
// pass still ends failed naming it, the next pass makes no request for it while its
// delay runs, and once the fault is lifted and the delay is over it converges too.
// Delays survive a new engine on the same binding and end when either side changes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "service/Errors.h"
#include "support/PassChecks.h"
#include "support/PassWorld.h"
#include "sync/records/SyncErrors.h"
#include "sync/records/SyncTexts.h"

namespace zelu::testing {
namespace {

namespace t = texts;
constexpr std::int64_t kTime = 1'600'000'000'000'000'000;
const std::string kRefusal = R"({"detail":"refused by the test"})";

class PathFailures : public PassTest {};

// A clock the test puts forward, for retry delays.
struct TestClock {
    std::chrono::seconds ahead{0};
    void attach(SyncEngine& engine) {
        engine.setClock([this] { return std::chrono::system_clock::now() + ahead; });
    }
};

// What a pass ended with: its summary, and the skip count and message when it left paths out.
struct PassEnd {
    SyncSummary summary;
    bool skippedPaths = false;
    std::size_t skipped = 0;
    std::string message;
};

PassEnd runPass(PassWorld& w) {
    PassEnd end;
    try {
        end.summary = w.pass();
    } catch (const PathsSkippedError& e) {
        end.skippedPaths = true;
        end.skipped = e.skipped();
        end.message = e.message();
        end.summary = e.summary();
    }
    return end;
}

Lines skipLines(const SyncSummary& s) {
    Lines out;
    for (const FileSyncStatus& l : s.fileStatuses)
        if (l.state == t::pathSkipped) out.emplace_back(l.path, l.detail);
    return out;
}

// The tree without `path` and what lies below it.
Tree without(Tree tree, const std::string& path) {
    std::erase_if(tree, [&](const auto& item) { return item.first == path || item.first.starts_with(path + "/"); });
    return tree;
}

// Requests of a pass that change nothing: listings, and the check of the binding's root.
void expectOnlyListings(TestService& svc) {
    const std::vector<LoggedRequest> sent = svc.requestLog();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const bool rootCheck = i == 0 && sent[i].method == "POST" && sent[i].path.ends_with("/folders");
        if (rootCheck) continue;
        EXPECT_TRUE(sent[i].method == "GET" && sent[i].path.ends_with("/tree")) << sent[i].method << " " << sent[i].path;
    }
}

// A mixed workload with three paths of every kind of request, the "m" one of them the
// failing one: downloads, uploads (whose requests are start, chunk and completion),
// remote deletions and remote folder creations.
void arrangeWorkload(PassWorld& w) {
    for (const char* name : {"del-a.txt", "del-m.txt", "del-z.txt"}) w.putRemote(name, std::string("was ") + name, kTime);
    w.pass();
    for (const char* name : {"del-a.txt", "del-m.txt", "del-z.txt"}) w.removeLocal(name);
    for (const char* name : {"down-a.txt", "down-m.txt", "down-z.txt"}) w.putRemote(name, std::string("remote ") + name, kTime);
    w.putLocal("up-a.txt", "UPA-CONTENT");
    w.putLocal("up-m.txt", "UPM-CONTENT");
    w.putLocal("up-z.txt", "UPZ-CONTENT");
    for (const char* name : {"dir-a", "dir-m", "dir-z"}) w.makeLocalFolder(name);
}

struct RequestKind {
    std::string name;
    std::string failing;  // the path whose request fails
    FaultSpec target;     // matches that path's request only
    Counters done;        // what the faulted pass carries of the workload
};

// In key order the uploads are up-a, up-m, up-z: the second completion is up-m's.
const std::vector<RequestKind> kRequests = {
    {"download", "down-m.txt", {.method = "GET", .pathRegex = "/files$", .queryRegex = "path=down-m"}, {.up = 6, .down = 2, .del = 3}},
    {"upload start", "up-m.txt", {.method = "POST", .pathRegex = "/uploads/init$", .bodyRegex = "up-m"}, {.up = 5, .down = 3, .del = 3}},
    {"chunk", "up-m.txt", {.method = "PUT", .pathRegex = "/uploads/", .bodyRegex = "UPM-CONTENT"}, {.up = 5, .down = 3, .del = 3}},
    {"completion", "up-m.txt", {.method = "POST", .pathRegex = "/complete$", .nth = 2}, {.up = 5, .down = 3, .del = 3}},
    {"delete", "del-m.txt", {.method = "DELETE", .pathRegex = "/files$", .queryRegex = "path=del-m"}, {.up = 6, .down = 3, .del = 2}},
    {"folder creation", "dir-m", {.method = "POST", .pathRegex = "/folders$", .bodyRegex = "dir-m"}, {.up = 5, .down = 3, .del = 3}},
};

struct FaultKindCase {
    std::string name;
    FaultKind kind;
    int status;
};

const std::vector<FaultKindCase> kFaultKinds = {
    {"4xx", FaultKind::Status, 400},
    {"5xx", FaultKind::Status, 500},
    {"dropped connection", FaultKind::Drop, 0},
    {"wrong length", FaultKind::Truncate, 0},  // a download's body cut short; any other reply cut
};

TEST_F(PathFailures, OneFailingRequestHoldsUpNoOtherPathAndItsPathConvergesOnceLifted) {
    for (const RequestKind& request : kRequests) {
        for (const FaultKindCase& fault : kFaultKinds) {
            SCOPED_TRACE(request.name + " × " + fault.name);
            PassWorld w(*service, Binding::Writable);
            TestClock clock;
            clock.attach(w.engine());
            arrangeWorkload(w);

            FaultSpec armed = request.target;
            armed.kind = fault.kind;
            armed.status = fault.status ? fault.status : 500;
            armed.body = kRefusal;
            const std::int64_t id = service->injectFault(armed);
            const PassEnd faulted = runPass(w);
            ASSERT_EQ(service->faultFired(id), 1) << "the fault met its request";
            service->clearFaults();

            EXPECT_TRUE(faulted.skippedPaths) << "a pass that left a path out is not a success";
            const Lines lines = skipLines(faulted.summary);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].first, request.failing);
            if (fault.kind == FaultKind::Status) {
                EXPECT_EQ(lines[0].second, "refused by the test") << "the service's own text";
            }
            EXPECT_FALSE(lines[0].second.empty());
            EXPECT_EQ(faulted.skipped, 1u);
            EXPECT_EQ(faulted.message, t::pathsSkipped(1, lines[0].second));
            EXPECT_EQ(countersOf(faulted.summary), request.done) << "every other path was carried";
            EXPECT_EQ(without(w.localTree(), request.failing), without(w.remoteTree(), request.failing))
                << "every other path converged in the same pass";
            EXPECT_EQ(w.manifestKeys().contains(request.failing), request.failing == "del-m.txt")
                << "the path keeps the baseline it had";

            // The service did what was asked and only its reply was cut: the next pass
            // finds the path changed, and so in sync, at once.
            const bool doneByTheService = fault.kind == FaultKind::Truncate &&
                                          (request.name == "delete" || request.name == "folder creation" ||
                                           request.name == "completion");
            service->clearRequestLog();
            const PassEnd waiting = runPass(w);
            if (doneByTheService) {
                EXPECT_FALSE(waiting.skippedPaths) << waiting.message;
            } else {
                ASSERT_EQ(skipLines(waiting.summary).size(), 1u) << "held while its delay runs";
                EXPECT_EQ(skipLines(waiting.summary)[0].second.rfind(lines[0].second, 0), 0u)
                    << "the held line gives the last failure: " << skipLines(waiting.summary)[0].second;
                EXPECT_EQ(waiting.message, t::pathsSkipped(1, lines[0].second)) << "the same error while it waits";
                expectOnlyListings(*service);
            }

            clock.ahead = std::chrono::seconds(31);
            const PassEnd lifted = runPass(w);
            EXPECT_FALSE(lifted.skippedPaths) << lifted.message;
            EXPECT_EQ(w.localTree(), w.remoteTree());
            EXPECT_FALSE(w.remoteTree().contains("del-m.txt"));
            EXPECT_TRUE(w.remoteTree().contains("up-m.txt") && w.remoteTree().contains("dir-m") &&
                        w.localTree().contains("down-m.txt"));
            EXPECT_EQ(w.manifestKeys(), kindsOf(w.localTree()));
            EXPECT_TRUE(w.recoveryTree().empty()) << "no false conflict";
            EXPECT_FALSE(std::filesystem::exists(w.engine().retryStore().file())) << "no record left once it converged";
            if (HasFailure()) return;
        }
    }
}

// The delay doubles with every pass the path fails in, up to an hour; a new engine of the
// same binding keeps it (it lives beside the manifest); a change on either side of the
// path ends it, and the count starts again.
TEST_F(PathFailures, AFailingPathWaitsLongerEachTimeUpToAnHourAndAtOnceAfterAChange) {
    PassWorld w(*service, Binding::Writable);
    TestClock clock;
    clock.attach(w.engine());
    w.putRemote("bad-down.txt", "damaged", kTime);
    w.putLocal("bad-up.txt", "refused");
    w.putRemote("good.txt", "fine", kTime);
    const std::int64_t down = service->injectFault(
        {.method = "GET", .pathRegex = "/files$", .queryRegex = "path=bad-down", .count = 0, .status = 500, .body = kRefusal});
    const std::int64_t up = service->injectFault(
        {.method = "POST", .pathRegex = "/uploads/init$", .bodyRegex = "bad-up", .count = 0, .status = 400, .body = kRefusal});
    using Tries = std::pair<std::int64_t, std::int64_t>;  // requests of bad-down.txt, of bad-up.txt
    auto tries = [&] { return Tries(service->faultFired(down), service->faultFired(up)); };
    auto plus = [](Tries p, int a, int b) { return Tries(p.first + a, p.second + b); };

    SyncEngine* engine = &w.engine();
    std::unique_ptr<SyncEngine> restarted;
    auto pass = [&] {
        try {
            engine->syncOnce();
        } catch (const PathsSkippedError&) {
        }
    };
    pass();
    EXPECT_EQ(tries(), Tries(1, 1));
    EXPECT_EQ(w.localTree().at("good.txt"), "fine");

    const std::vector<int> delays = {30, 60, 120, 240, 480, 960, 1920, 3600, 3600};
    for (std::size_t i = 0; i < delays.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "after failure " << i + 1);
        if (i == 3) {  // a restart: a new engine of the same binding
            restarted = std::make_unique<SyncEngine>(w.api(), w.root(), false, "Label");
            clock.attach(*restarted);
            engine = restarted.get();
        }
        const auto before = tries();
        // Delays are kept in whole seconds, and the passes take real time too.
        clock.ahead += std::chrono::seconds(delays[i] - 3);
        pass();
        EXPECT_EQ(tries(), before) << "no request while the delay runs";
        clock.ahead += std::chrono::seconds(3);
        pass();
        EXPECT_EQ(tries(), plus(before, 1, 1)) << "tried once the delay of " << delays[i] << " s is over";
    }

    const auto before = tries();
    w.putRemote("bad-down.txt", "damaged again", kTime + 1'000'000'000);
    pass();
    EXPECT_EQ(tries(), plus(before, 1, 0)) << "a remote change is tried at once";
    clock.ahead += std::chrono::seconds(30);
    pass();
    EXPECT_EQ(tries(), plus(before, 2, 0)) << "and counted afresh from 30 s";
    w.putLocal("bad-up.txt", "edited", kTime + 5'000'000'000);
    pass();
    EXPECT_EQ(tries(), plus(before, 2, 1)) << "a local change is tried at once";
}

// Failures of one path's request in a row with nothing done between them look like the
// service failing: the fifth ends the pass with its own error. Their paths wait all the
// same, so the next pass gets past them instead of ending at the same place.
TEST_F(PathFailures, AnOutageEndsThePassAndARunOfBadFilesIsPassedInTheNext) {
    PassWorld w(*service, Binding::Writable);
    w.putRemote("a-ok.txt", "first", kTime);
    for (int i = 1; i <= 7; ++i) w.putRemote("b-" + std::to_string(i) + ".txt", "damaged", kTime);
    w.putRemote("z-ok.txt", "last", kTime);
    service->injectFault({.method = "GET", .pathRegex = "/files$", .queryRegex = "path=b-", .count = 0, .status = 500, .body = kRefusal});

    try {
        w.pass();
        ADD_FAILURE() << "the pass went through";
    } catch (const PathsSkippedError& e) {
        ADD_FAILURE() << "five failures in a row did not end the pass: " << e.message();
    } catch (const APIError& e) {
        EXPECT_EQ(std::string(e.what()), "refused by the test") << "the pass ends with the service's error";
    }
    EXPECT_EQ(w.localTree(), (Tree{{"a-ok.txt", "first"}}));

    const PassEnd next = runPass(w);
    EXPECT_TRUE(next.skippedPaths);
    EXPECT_EQ(next.skipped, 7u) << "five waiting, two failing";
    EXPECT_EQ(w.localTree(), (Tree{{"a-ok.txt", "first"}, {"z-ok.txt", "last"}}));
}

}  // namespace
}  // namespace zelu::testing
