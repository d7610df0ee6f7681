// A fault sweep over one pass with every kind of change in it: the i-th request of the
// pass fails, for every i, with each of the stand-in's fault kinds (a status, a
// connection dropped before or after the request was handled, a truncated reply); then
// passes run without faults. Whatever failed,
// nothing is lost, the sides end equal, and the recovery area holds exactly the copies a
// run without faults makes: no conflict is made up from the failed pass's own work.
//
// CI runs the whole sweep, one test per fault kind (ctest runs them side by side). To
// replay one case: --gtest_filter='*status' (or drop, dropafter, truncate) and ZELU_SWEEP_AT=<i>.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <set>

#include "support/PassChecks.h"
#include "support/PassWorld.h"

namespace zelu::testing {
namespace {

constexpr std::int64_t kTime = 1'600'000'000'123'456'789;  // not exact in double seconds

void seed(PassWorld& w) {
    for (const char* name : {"keep.txt", "edit-local.txt", "edit-remote.txt", "del-local.txt", "del-remote.txt",
                             "both.txt", "gone/inside.txt"})
        w.putRemote(name, std::string("first ") + name, kTime);
    w.pass();
}

// Every kind of change: new, edited and deleted on each side, an edit on both sides, a
// new local folder tree and a remote folder deletion.
void change(PassWorld& w) {
    w.putLocal("new-local.txt", "made here");
    w.putLocal("edit-local.txt", "edited here");
    w.removeLocal("del-local.txt");
    w.putLocal("both.txt", "both: the local edit");
    w.putLocal("tree/sub/leaf.txt", "a new tree");
    w.makeLocalFolder("tree/empty");
    w.putRemote("new-remote.txt", "made elsewhere", kTime + 7);
    w.putRemote("edit-remote.txt", "edited elsewhere", kTime + 11);
    w.removeRemote("del-remote.txt");
    w.putRemote("both.txt", "both: the remote edit", kTime + 13);
    w.removeRemote("gone");
}

// Recovery copies by their names without stamps, one per copy: two copies of one path
// count twice.
std::multiset<std::string> recoveryCopies(const PassWorld& w) {
    static const std::regex stamp(" \\(ZELU conflict [0-9T:-]+Z( [0-9]+)?\\)");
    std::multiset<std::string> copies;
    const std::filesystem::path area = w.root() / ".zelu-conflicts";
    if (!std::filesystem::exists(area)) return copies;
    for (auto it = std::filesystem::recursive_directory_iterator(area); it != decltype(it)(); ++it) {
        const std::string name = it->path().filename().string();
        if (!std::regex_search(name, stamp)) continue;  // a folder on the way to a copy
        copies.insert(std::regex_replace(std::filesystem::relative(it->path(), area).string(), stamp, ""));
        it.disable_recursion_pending();
    }
    return copies;
}

struct Outcome {
    Tree local, remote;
    std::multiset<std::string> copies;
    std::size_t requests = 0;  // requests of the pass that meets the changes
};

// The workload with a fault armed before the pass that meets the changes, then passes
// without faults.
Outcome runSweepCase(TestService& svc, const std::optional<FaultSpec>& fault) {
    PassWorld w(svc, Binding::Writable);
    seed(w);
    change(w);
    svc.clearRequestLog();
    if (fault) svc.injectFault(*fault);
    try {
        w.pass();
    } catch (const std::exception&) {
        // The failure ends the pass; the passes below must recover whatever it left.
    }
    Outcome out;
    out.requests = svc.requestLog().size();
    svc.clearFaults();
    w.waitOutRetryDelays();
    w.pass();
    w.pass();
    out.local = w.localTree();
    out.remote = w.remoteTree();
    out.copies = recoveryCopies(w);
    SyncSummary settled = w.pass();
    EXPECT_EQ(settled.uploaded + settled.downloaded + settled.deleted + settled.conflicts, 0)
        << "two passes after the fault did not settle";
    return out;
}

class FaultSweep : public PassTest, public ::testing::WithParamInterface<FaultKind> {};

TEST_P(FaultSweep, AFailureAtAnyRequestLosesNothingAndMakesNoFalseConflict) {
    const Outcome clean = runSweepCase(*service, std::nullopt);
    ASSERT_EQ(clean.local, clean.remote);
    ASSERT_EQ(clean.copies, (std::multiset<std::string>{"local-conflicts/both.txt", "remote-deleted/del-remote.txt",
                                                        "remote-deleted/gone", "remote-deleted/gone/inside.txt"}));
    ASSERT_GT(clean.requests, 10u);
    std::size_t extraCopies = 0, combinations = 0;
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t at = 1; at <= clean.requests; ++at) {
        if (const char* one = std::getenv("ZELU_SWEEP_AT"); one && std::size_t(std::atoi(one)) != at) continue;
        SCOPED_TRACE(::testing::Message() << "fault at request " << at);
        FaultSpec fault;
        fault.nth = int(at);
        fault.kind = GetParam();
        fault.body = R"({"detail":"sweep failure"})";
        const Outcome faulted = runSweepCase(*service, fault);
        ++combinations;
        EXPECT_EQ(faulted.local, clean.local);
        EXPECT_EQ(faulted.remote, clean.remote);
        EXPECT_EQ(faulted.copies, clean.copies);
        if (faulted.copies.size() > clean.copies.size()) extraCopies += faulted.copies.size() - clean.copies.size();
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << "fault sweep: " << combinations << " faults over " << clean.requests << " requests in " << seconds
              << " s; recovery copies beyond a clean run: " << extraCopies << "\n";
}

INSTANTIATE_TEST_SUITE_P(Kinds, FaultSweep,
                         ::testing::Values(FaultKind::Status, FaultKind::Drop, FaultKind::DropAfter, FaultKind::Truncate),
                         [](const ::testing::TestParamInfo<FaultKind>& info) {
                             switch (info.param) {
                             case FaultKind::Status: return "status";
                             case FaultKind::Drop: return "drop";
                             case FaultKind::DropAfter: return "dropafter";
                             default: return "truncate";
                             }
                         });

}  // namespace
}  // namespace zelu::testing
