// A randomized model of two-way sync: from a seed, random edits on both sides (files
// created, changed, deleted and renamed, files turned into folders and back, edits made
// while a pass runs: during a download, an upload, or before the closing listing) and
// injected request failures of every kind the stand-in offers (a status, a connection
// dropped before or after the request was handled, a truncated reply), with passes in
// between. One seed in three also has one path whose every request fails, for good (a
// damaged file the service cannot send, a name it refuses). The clock the engine measures
// retry delays in moves on between passes, so paths that failed are sometimes held back
// and sometimes tried again. After every pass the invariants hold:
//   - no version of a file is lost unless a user edit removed it: every live version is
//     on one side or in the recovery area;
//   - nothing outside the root is touched;
//   - the manifest reads back;
//   - on seeds that write ignore rules first or leave remote folders out (and halfway
//     sync them again, or leave out one more with its local copy moved aside), no path
//     the rules or those folders name is touched on either side by a pass (one without
//     an edit made while it runs);
// and at the end, with every delay over, after two quiet passes both sides hold the same
// tree but for the ignored and excluded paths and the path that always fails with what
// lies below it (on a read-only binding the remote tree is contained in the local one),
// and a third pass changes nothing and sends the service no request that changes
// anything.
//
// CI runs seeds 1 to 50, in blocks of ten that ctest runs side by side; a failure names
// its seed. Replay one with ZELU_MODEL_SEED=<n>, or run more with ZELU_MODEL_SEEDS=<count>;
// the thousand seeds, a hundred blocks in eight processes side by side:
//   for i in $(seq 0 7); do ZELU_MODEL_SEEDS=1000 GTEST_TOTAL_SHARDS=8 GTEST_SHARD_INDEX=$i
//     build/tests/sync/sync_pass_model_test > model-$i.log 2>&1 & done; wait; grep -L PASSED model-*.log
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "service/Errors.h"
#include "support/PassChecks.h"
#include "support/PassWorld.h"
#include "sync/local/IgnoreRules.h"
#include "sync/records/SyncErrors.h"
#include "sync/records/SyncTexts.h"

namespace zelu::testing {
namespace {

// A small universe, so that edits on both sides often meet on one path.
const std::vector<std::string> kFolders = {"", "a/", "a/b/"};
const std::vector<std::string> kNames = {"f", "g", "b"};

struct FaultChoice {
    const char* method;
    const char* pathRegex;
};
const std::vector<FaultChoice> kFaults = {
    {"POST", "/folders$"}, {"GET", "/tree$"},         {"GET", "/files$"},     {"DELETE", "/files$"},
    {"POST", "/uploads/init$"}, {"PUT", "/uploads/"}, {"POST", "/complete$"}, {"GET", "/status$"},
};
const std::vector<FaultKind> kFaultKinds = {FaultKind::Status, FaultKind::Drop, FaultKind::DropAfter,
                                            FaultKind::Truncate};
const std::vector<int> kStatuses = {500, 503, 409, 404, 507};

// Ignore rules a seed may write before its first round, over the same universe.
const std::vector<std::string> kIgnoreLines = {"g", "/f", "a/b/", "*/g", "b", "a/*\n!a/f"};
// Remote folders (or what is there of another kind) a seed may leave out of the binding.
const std::vector<std::string> kExcludable = {"a/b", "b", "a/g", "g"};

// Requests a pass is held at while another device or the user edits: a download, an
// upload's chunk or completion, the closing listing.
const std::vector<FaultChoice> kHolds = {
    {"GET", "/files$"}, {"PUT", "/uploads/"}, {"POST", "/complete$"}, {"GET", "/tree$"},
};

class Model {
public:
    Model(TestService& svc, unsigned seed)
        : svc_(svc), rng_(seed), world_(svc, seed % 4 == 3 ? Binding::ReadOnly : Binding::Writable) {
        std::filesystem::create_directories(world_.outside());
        std::ofstream(world_.outside() / "canary.txt") << "untouched";
        outsideBefore_ = scanTree(world_.outside());
        svc_.clearFaults();  // a seed before this one may have left its path failing
        world_.engine().setClock([this] { return std::chrono::system_clock::now() + ahead_; });
        if (seed % 3 == 1) {
            brokenPath_ = randomPath();
            note("every request of " + *brokenPath_ + " fails");
            failForGood();
        }
        // On some seeds the watcher is deaf (it never tells of a change) and the full
        // scan is always due: only the scan's digest can tell the engine what changed.
        if (seed % 5 == 2) {
            deafWatcher_ = true;
            world_.engine().setFullScanInterval(std::chrono::milliseconds(0));
        }
        if (seed % 3 == 1) writeIgnoreRules();
        // Seven is prime to the other choices' moduli, so an excluded folder meets a
        // watcher that hears, a deaf one, a failing path and a read-only share.
        if (seed % 7 == 2 || seed % 7 == 5) excludeFolder(/*moveAside=*/false);
    }

    void run(int rounds) {
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(::testing::Message() << "round " << round);
            const int edits = pick(1, 4);
            for (int i = 0; i < edits; ++i) randomEdit();
            if (!excluded_.empty() && round == rounds / 2) changeExcludedFolders();
            passWithTrouble();
            checkInvariants();
            if (::testing::Test::HasFatalFailure()) return;
        }
        settle();
    }

private:
    void writeIgnoreRules() {
        std::string text;
        for (int i = pick(1, 2); i > 0; --i) text += kIgnoreLines[pick(0, int(kIgnoreLines.size()) - 1)] + "\n";
        note("ignore rules: " + text);
        world_.putLocal(".zeluignore", text);
        rules_ = IgnoreRules::parse(text, /*withDefaults=*/true);
    }
    void excludeFolder(bool moveAside) {
        const std::string folder = kExcludable[pick(0, int(kExcludable.size()) - 1)];
        note("excluded folder: " + folder + (moveAside ? " (local copy moved aside)" : ""));
        excluded_.insert(folder);
        world_.engine().setExcludedFolders({excluded_.begin(), excluded_.end()});
        if (!moveAside) return;
        world_.engine().moveLocalCopyAside(folder);
        localChanged_ = true;
    }
    // Halfway, a seed that leaves folders out syncs them here again, or leaves out one
    // more, its local copy moved aside.
    void changeExcludedFolders() {
        if (chance(0.5)) {
            excludeFolder(/*moveAside=*/true);
            return;
        }
        note("excluded folders synced again");
        excluded_.clear();
        world_.engine().setExcludedFolders({});
    }
    bool isExcluded(const std::string& path) const {
        for (const std::string& folder : excluded_)
            if (path == folder || path.starts_with(folder + "/")) return true;
        return false;
    }
    // What the rules or the excluded folders name in `tree`, each path judged by its kind there.
    Tree ignoredIn(const Tree& tree) const {
        Tree out;
        for (const auto& [path, content] : tree)
            if (isExcluded(path) || rules_.leavesOut(path, content == "/")) out[path] = content;
        return out;
    }
    // `tree` without what the rules name on either side, and without a path whose kinds
    // differ while its local folder holds ignored content (that conflict waits).
    Tree notIgnored(const Tree& tree, const Tree& local, const Tree& remote) const {
        std::set<std::string> out;
        for (const Tree* side : {&local, &remote})
            for (const auto& [path, content] : ignoredIn(*side)) out.insert(path);
        for (const auto& [path, content] : local) {
            auto there = remote.find(path);
            if (there == remote.end() || (content == "/") == (there->second == "/") || content != "/") continue;
            for (const std::string& ignored : out)
                if (ignored.starts_with(path + "/")) {
                    out.insert(path);
                    break;
                }
        }
        Tree kept;
        for (const auto& [path, content] : tree) {
            bool left = false;
            for (const std::string& o : out) left = left || path == o || path.starts_with(o + "/");
            if (!left) kept[path] = content;
        }
        return kept;
    }
    // Every request that names `path` fails: its download, deletion, upload start and
    // folder creation (an upload that never starts sends no chunk or completion).
    void failForGood() {
        if (!brokenPath_) return;
        const std::string named = "(Shared/)?" + *brokenPath_;
        for (const char* method : {"GET", "DELETE"})
            svc_.injectFault({.method = method, .pathRegex = "/files$", .queryRegex = "(^|&)path=" + named + "(&|$)",
                              .count = 0, .status = 500, .body = R"({"detail":"damaged for good"})"});
        for (const char* request : {"/uploads/init$", "/folders$"})
            svc_.injectFault({.method = "POST", .pathRegex = request, .bodyRegex = "\"path\":\"" + named + "\"",
                              .count = 0, .status = 400, .body = R"({"detail":"refused for good"})"});
    }
    bool belowBroken(const std::string& path) const {
        return brokenPath_ && (path == *brokenPath_ || path.starts_with(*brokenPath_ + "/"));
    }
    Tree withoutBroken(Tree tree) const {
        std::erase_if(tree, [this](const auto& item) { return belowBroken(item.first); });
        return tree;
    }
    // Lines a pass may leave without a fault armed: paths still waiting after an earlier
    // failure, and the path that always fails.
    bool onlyExpectedSkips(const SyncSummary& s) const {
        for (const FileSyncStatus& l : s.fileStatuses)
            if (l.state == texts::pathSkipped && !belowBroken(l.path) && l.detail.find(texts::retryLaterLead) == std::string::npos)
                return false;
        return true;
    }

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    std::string randomPath() { return kFolders[pick(0, 2)] + kNames[pick(0, 2)]; }
    std::string newVersion() {
        std::string v = "v" + std::to_string(++versions_);
        std::lock_guard lock(liveMutex_);
        live_.insert(v);
        return v;
    }
    void retire(const Tree& removed) {
        std::lock_guard lock(liveMutex_);
        for (const auto& [path, content] : removed) live_.erase(content);
    }
    // A remote deletion never takes a local copy with it: the pass keeps that in the
    // recovery area, so only versions the local side lacks may go.
    void retireUnlessLocal(const Tree& removed) {
        std::set<std::string> local;
        for (const auto& [path, content] : world_.localTree()) local.insert(content);
        Tree gone;
        for (const auto& [path, content] : removed)
            if (!local.contains(content)) gone[path] = content;
        retire(gone);
    }
    // A remote file written over a path replaces a local copy the pass had synchronised
    // there (a version that has been on the remote side); a local change stays protected.
    void retireSyncedLocal(const std::string& path) {
        const Tree local = world_.localTree();
        auto it = local.find(path);
        if (it != local.end() && it->second != "/" && seenRemote_.contains(it->second)) retire({*it});
    }
    static Tree under(const Tree& tree, const std::string& path) {
        Tree out;
        for (const auto& [p, c] : tree)
            if (p == path || p.rfind(path + "/", 0) == 0) out[p] = c;
        return out;
    }

    // One user edit on a random side; edits the file system or service refuses (a file
    // where a folder is needed) are simply not made.
    void randomEdit() {
        const std::string path = randomPath();
        const int kind = pick(0, 4);
        try {
            if (chance(0.5)) localEdit(kind, path);
            else remoteEdit(kind, path);
        } catch (const std::exception&) {
        }
    }

    void note(const std::string& what) {
        std::lock_guard lock(liveMutex_);
        history_.push_back(what);
    }

public:
    void printHistory() const {
        for (const std::string& h : history_) std::cerr << "  " << h << "\n";
    }

private:
    void localEdit(int kind, const std::string& path) {
        localChanged_ = true;
        note("local edit " + std::to_string(kind) + " " + path);
        const Tree before = world_.localTree();
        switch (kind) {
        case 0:
        case 1: {  // create or change a file
            if (before.contains(path) && before.at(path) == "/") return;
            for (std::string p = path; p.find('/') != std::string::npos;) {
                p = p.substr(0, p.rfind('/'));
                if (before.contains(p) && before.at(p) != "/") return;
            }
            std::string v = newVersion();
            note("  writes " + v);
            world_.putLocal(path, v);
            if (before.contains(path)) retire({{path, before.at(path)}});
            return;
        }
        case 2:  // delete a file or a whole folder
            retire(under(before, path));
            world_.removeLocal(path);
            return;
        case 3: {  // a file becomes a folder, or a folder a file
            if (!before.contains(path)) return;
            retire(under(before, path));
            world_.removeLocal(path);
            if (before.at(path) == "/") world_.putLocal(path, newVersion());
            else world_.makeLocalFolder(path);
            return;
        }
        default: {  // rename: delete here, create there with the same content
            if (!before.contains(path) || before.at(path) == "/") return;
            const std::string to = randomPath();
            if (before.contains(to)) return;
            std::string content = before.at(path);
            world_.putLocal(to, content);
            world_.removeLocal(path);
        }
        }
    }

    void remoteEdit(int kind, const std::string& path) {
        note("remote edit " + std::to_string(kind) + " " + path);
        const Tree before = world_.remoteTree();
        for (const auto& [p, content] : before) seenRemote_.insert(content);
        const std::int64_t mtime = 1'600'000'000'000'000'000 + std::int64_t(pick(0, 1000)) * 1'000'000'000;
        switch (kind) {
        case 0:
        case 1: {
            if (before.contains(path) && before.at(path) == "/") return;
            std::string v = newVersion();
            note("  writes " + v);
            try {
                world_.putRemote(path, v, mtime);
            } catch (...) {
                retire({{path, v}});
                throw;
            }
            if (before.contains(path)) retire({{path, before.at(path)}});
            retireSyncedLocal(path);
            return;
        }
        case 2:
            if (!before.contains(path)) return;
            retireUnlessLocal(under(before, path));
            world_.removeRemote(path);
            return;
        case 3:
            if (!before.contains(path)) return;
            retireUnlessLocal(under(before, path));
            world_.removeRemote(path);
            if (before.at(path) == "/") {
                world_.putRemote(path, newVersion(), mtime);
                retireSyncedLocal(path);
            } else {
                world_.makeRemoteFolder(path);
            }
            return;
        default: {
            if (!before.contains(path)) return;
            const std::string to = randomPath();
            if (before.contains(to) || to.rfind(path + "/", 0) == 0) return;
            svc_.move(world_.owner(), world_.remote(path), world_.remote(to));
            retireSyncedLocal(to);  // as a file written there
        }
        }
    }

    FaultSpec randomFault() {
        const FaultChoice& f = kFaults[pick(0, int(kFaults.size()) - 1)];
        FaultSpec injected;
        injected.method = f.method;
        injected.pathRegex = f.pathRegex;
        injected.nth = pick(1, 3);
        injected.kind = kFaultKinds[pick(0, int(kFaultKinds.size()) - 1)];
        injected.status = kStatuses[pick(0, int(kStatuses.size()) - 1)];
        injected.body = R"({"detail":"model failure"})";
        return injected;
    }

    // Holds one request of the pass back and makes an edit while it waits.
    std::thread editWhileHeld() {
        const FaultChoice& hold = kHolds[pick(0, int(kHolds.size()) - 1)];
        FaultSpec held;
        held.method = hold.method;
        held.pathRegex = hold.pathRegex;
        held.nth = std::string(hold.pathRegex) == "/tree$" ? 3 : 1;
        held.kind = FaultKind::Delay;
        held.delayMs = 400;
        const std::int64_t id = svc_.injectFault(held);
        note(std::string("edit while held at ") + hold.method + " " + hold.pathRegex);
        return std::thread([this, id] {
            for (int i = 0; i < 400 && !passDone_; ++i) {
                if (svc_.faultFired(id) > 0) {
                    randomEdit();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }

    // A pass, sometimes with a request failing and sometimes with an edit made while it
    // runs.
    void passWithTrouble() {
        ahead_ += std::chrono::seconds(pick(0, 120));
        const bool fault = chance(0.3);
        const bool editDuring = !fault && chance(0.3);
        if (fault) svc_.injectFault(randomFault());
        passDone_ = false;
        std::thread editor;
        if (editDuring) editor = editWhileHeld();
        const Tree ignoredLocal = ignoredIn(world_.localTree()), ignoredRemote = ignoredIn(world_.remoteTree());
        try {
            SyncSummary s = pass();
            std::string lines = "pass ok" + std::string(fault ? " (fault armed)" : "") + (editDuring ? " (edit during)" : "");
            for (const auto& [path, what] : linesOf(s)) lines += "\n    " + path + ": " + what;
            note(lines);
        } catch (const PathsSkippedError& e) {
            // An edit while a transfer is held may put an item of another kind in its way;
            // the next pass resolves the kinds.
            // A request that failed leaves its path out.
            note("pass skipped paths: " + e.message());
            EXPECT_TRUE(editDuring || fault || onlyExpectedSkips(e.summary())) << "unexpected skipped paths: " << e.message();
        } catch (const std::filesystem::filesystem_error& e) {
            note(std::string("pass failed: ") + e.what());
            ADD_FAILURE() << "unexpected file error: " << e.what();
        } catch (const std::exception& e) {
            // An edit on the remote side while a transfer is held may make the service
            // refuse the transfer (the path is now a folder, or taken): the next pass
            // meets the edit.
            note(std::string("pass failed: ") + e.what());
            EXPECT_TRUE(fault || editDuring) << "unexpected failure: " << e.what();
        }
        passDone_ = true;
        if (editor.joinable()) editor.join();
        svc_.clearFaults();
        failForGood();
        if (!editDuring) {
            EXPECT_EQ(ignoredIn(world_.localTree()), ignoredLocal) << "the pass touched an ignored or excluded local path";
            EXPECT_EQ(ignoredIn(world_.remoteTree()), ignoredRemote) << "the pass touched an ignored or excluded remote path";
        }
    }

    void checkInvariants() {
        for (const auto& [path, content] : world_.remoteTree()) seenRemote_.insert(content);
        std::set<std::string> present;
        // Stamps kept: two copies of one path must not collapse into one entry here.
        for (const Tree& tree : {world_.localTree(), world_.remoteTree(), scanTree(world_.root() / ".zelu-conflicts")})
            for (const auto& [path, content] : tree) present.insert(content);
        std::lock_guard lock(liveMutex_);
        for (const std::string& version : live_) EXPECT_TRUE(present.contains(version)) << "lost version " << version;
        EXPECT_EQ(scanTree(world_.outside()), outsideBefore_) << "something outside the root changed";
        std::set<std::string> beside;
        for (const auto& item : std::filesystem::directory_iterator(world_.root().parent_path()))
            beside.insert(item.path().filename().string());
        EXPECT_EQ(beside, (std::set<std::string>{"root", "outside"}));
        if (world_.hasManifest()) {
            EXPECT_NO_THROW(world_.manifest());
        }
    }

    // Tells the engine, as a watcher would, whether the local side changed since the
    // last pass began; the engine may then skip looking when the listing did not change.
    // A folder whose every file was deleted here stops the pass (it looks like a disk
    // that is not mounted); the user who emptied it confirms it, and the pass goes on.
    SyncSummary pass() {
        const bool changed = localChanged_.exchange(false);
        const PassHints hints{.localUnchanged = deafWatcher_ || !changed};
        try {
            return world_.engine().syncOnce(hints);
        } catch (const BoundFolderChangedError& e) {
            if (e.reason() != BoundFolderChangedError::Reason::LooksEmpty) throw;
            note("the emptied folder confirmed");
            world_.engine().confirmRoot();
            return world_.engine().syncOnce(hints);
        }
    }
    // A pass without a fault armed: only the path that always fails may be left out.
    SyncSummary quietPass() {
        try {
            return pass();
        } catch (const PathsSkippedError& e) {
            note("quiet pass skipped paths: " + e.message());
            EXPECT_TRUE(brokenPath_ && onlyExpectedSkips(e.summary())) << "unexpected skipped paths: " << e.message();
            return e.summary();
        }
    }

    void settle() {
        ahead_ += std::chrono::hours(2);  // every delay is over
        quietPass();
        quietPass();
        const Tree local = withoutBroken(world_.localTree()), remote = withoutBroken(world_.remoteTree());
        const Tree shownLocal = notIgnored(local, local, remote), shownRemote = notIgnored(remote, local, remote);
        if (world_.engine().readOnly()) {
            for (const auto& [path, content] : shownRemote)
                EXPECT_EQ(shownLocal.count(path) ? shownLocal.at(path) : "<missing>", content) << path;
        } else {
            EXPECT_EQ(shownLocal, shownRemote);
        }
        const SyncManifest manifest = world_.manifest();
        svc_.clearRequestLog();
        SyncSummary third = quietPass();
        EXPECT_EQ(third.uploaded + third.downloaded + third.deleted + third.conflicts, 0) << "the third pass changed something";
        const std::vector<LoggedRequest> sent = svc_.requestLog();
        for (std::size_t i = 0; i < sent.size(); ++i) {
            const bool rootCheck = i == 0 && sent[i].method == "POST" && sent[i].path.ends_with("/folders");
            if (sent[i].method != "GET" && !rootCheck)
                ADD_FAILURE() << "a settled pass sent " << sent[i].method << " " << sent[i].path;
        }
        EXPECT_EQ(withoutBroken(world_.localTree()), local);
        EXPECT_EQ(withoutBroken(world_.remoteTree()), remote);
        EXPECT_EQ(world_.manifest().entries, manifest.entries);
        checkInvariants();
    }

    TestService& svc_;
    std::mt19937 rng_;
    PassWorld world_;
    Tree outsideBefore_;
    int versions_ = 0;
    std::mutex liveMutex_;
    std::set<std::string> live_;
    std::vector<std::string> history_;
    std::set<std::string> seenRemote_;
    std::atomic<bool> passDone_{false};
    std::atomic<bool> localChanged_{true};
    bool deafWatcher_ = false;
    IgnoreRules rules_ = IgnoreRules::parse("", /*withDefaults=*/true);
    std::set<std::string> excluded_;
    std::chrono::seconds ahead_{0};          // how far the engine's clock is ahead of the real one
    std::optional<std::string> brokenPath_;  // the path whose every request fails
};

// Seeds run in blocks of ten, one test each, so that ctest runs blocks side by side.
constexpr int kBlock = 10;

int seedCount() {
    if (std::getenv("ZELU_MODEL_SEED")) return 1;
    const char* many = std::getenv("ZELU_MODEL_SEEDS");
    return many ? std::max(1, std::atoi(many)) : 50;
}

std::vector<unsigned> seedsOfBlock(int block) {
    if (const char* one = std::getenv("ZELU_MODEL_SEED")) return {unsigned(std::strtoul(one, nullptr, 10))};
    std::vector<unsigned> seeds;
    for (int i = block * kBlock + 1; i <= std::min(seedCount(), (block + 1) * kBlock); ++i) seeds.push_back(unsigned(i));
    return seeds;
}

class PassModel : public PassTest, public ::testing::WithParamInterface<int> {};

TEST_P(PassModel, RandomEditsAndFailuresLoseNothingAndSettle) {
    for (unsigned seed : seedsOfBlock(GetParam())) {
        SCOPED_TRACE(::testing::Message() << "replay with ZELU_MODEL_SEED=" << seed);
        Model model(*service, seed);
        model.run(10);
        if (HasFailure()) {
            model.printHistory();
            std::cerr << "failing seed: ZELU_MODEL_SEED=" << seed << "\n";
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, PassModel, ::testing::Range(0, (seedCount() + kBlock - 1) / kBlock));

}  // namespace
}  // namespace zelu::testing
