// The pass recognises what this client itself uploaded or downloaded: after a pass that
// failed part-way, after an edit made while a pass ran, and when a binding is added again
// over a folder that already holds the same files. None of that may read as a conflict,
// leave a recovery copy or cost a second transfer.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "service/Errors.h"
#include "support/HeldRequest.h"
#include "support/PassChecks.h"
#include "support/PassWorld.h"
#include "sync/records/SyncTexts.h"

namespace zelu::testing {
namespace {

namespace t = texts;
// Not exact in double seconds: the scan reads a file stamped with it back a little off.
constexpr std::int64_t kOddTime = 1'600'000'000'123'456'789;

class OwnWork : public PassTest {};

Counters transfers(const SyncSummary& s) { return {s.uploaded, s.downloaded, s.deleted, s.conflicts, 0}; }

// A pass held at the upload of z-last.txt, a new local file last in key order, while
// `edit` lands: after the transfers of every path before it, before the pass closes.
SyncSummary passEditedBeforeItCloses(PassWorld& w, TestService& service, const std::function<void()>& edit) {
    w.putLocal("z-last.txt", "last");
    SyncSummary summary{""};
    whileHeld(service, uploadOf("z-last.txt"), [&] { summary = w.pass(); }, edit, 300);
    service.clearFaults();
    return summary;
}

const std::pair<std::string, std::string> kLastInSync = {"z-last.txt", line(texts::inSync)};

// A pass that downloads a remote change and uploads a local one, then fails at the
// request given; the next pass finds both in sync.
TEST_F(OwnWork, AFailedPassKeepsWhatItTransferred) {
    const std::vector<std::pair<std::string, FaultSpec>> failures = {
        {"a later download", {.method = "GET", .pathRegex = "/files$", .nth = 2}},
    };
    for (const auto& [name, fault] : failures) {
        SCOPED_TRACE(name);
        PassWorld w(*service, Binding::Writable);
        w.putRemote("a-down.txt", "one", kOddTime);
        w.putLocal("b-up.txt", "one");
        w.putRemote("c-later.txt", "one", kOddTime);
        w.pass();
        w.putRemote("a-down.txt", "two from the cloud", kOddTime + 5'000'000'000);
        w.putLocal("b-up.txt", "two from disk");
        w.putRemote("c-later.txt", "two", kOddTime + 5'000'000'000);
        FaultSpec armed = fault;
        armed.status = 429;  // a failure of the pass: it ends where it meets it
        armed.body = R"({"detail":"injected"})";
        service->injectFault(armed);
        EXPECT_THROW(w.pass(), APIError);
        service->clearFaults();

        SyncSummary next = w.pass();
        EXPECT_EQ(next.conflicts, 0);
        EXPECT_EQ(next.uploaded, 0);
        EXPECT_LE(next.downloaded, 1) << "only what the failed pass did not reach";
        EXPECT_TRUE(w.recoveryTree().empty());
        EXPECT_EQ(w.localTree(), w.remoteTree());
        EXPECT_EQ(transfers(w.pass()), Counters{});
    }
}

// A local version kept in the recovery area before a download that then fails: the next
// pass downloads without a second copy, and a change the remote side never had (on a
// read-only binding) does not pass for in sync.
TEST_F(OwnWork, AVersionKeptBeforeAFailedDownloadIsKeptOnceAndTheDownloadFollows) {
    struct Case {
        const char* name;
        Binding binding;
        bool remoteEdit;
    };
    for (const Case& c : {Case{"read-only, local change", Binding::ReadOnly, false},
                          Case{"writable, both changed", Binding::Writable, true}}) {
        SCOPED_TRACE(c.name);
        PassWorld w(*service, c.binding);
        w.putRemote("f.txt", "one", kOddTime);
        w.pass();
        w.putLocal("f.txt", "edited here");
        if (c.remoteEdit) w.putRemote("f.txt", "two from the cloud", kOddTime + 5'000'000'000);
        service->injectFault({.method = "GET", .pathRegex = "/files$", .status = 429, .body = R"({"detail":"injected"})"});
        EXPECT_THROW(w.pass(), APIError);
        service->clearFaults();

        SyncSummary next = w.pass();
        EXPECT_EQ(linesOf(next), (Lines{{"f.txt", line(t::downloaded)}}));
        EXPECT_EQ(w.localTree(), w.remoteTree());
        std::vector<std::string> kept;
        for (const auto& [path, content] : w.recoveryTree())
            if (content != "/") kept.push_back(content);
        EXPECT_EQ(kept, std::vector<std::string>{"edited here"});
        EXPECT_EQ(transfers(w.pass()), Counters{});
    }
}

// After a failed pass, the user edits a file that pass had uploaded: the edit simply goes
// up; nothing lands in the recovery area and the disk keeps the edit.
TEST_F(OwnWork, AnEditAfterAFailedPassIsUploaded) {
    PassWorld w(*service, Binding::Writable);
    w.putLocal("f.txt", "one");
    w.pass();
    w.putLocal("f.txt", "two");
    w.putRemote("g.txt", "after it");  // the download that fails the pass, after f.txt's upload
    service->injectFault({.method = "GET", .pathRegex = "/files$", .status = 429, .body = R"({"detail":"injected"})"});
    EXPECT_THROW(w.pass(), APIError);
    service->clearFaults();
    w.putLocal("f.txt", "three, edited later", kOddTime);

    SyncSummary next = w.pass();
    EXPECT_EQ(linesOf(next), (Lines{{"f.txt", line(t::uploaded)}, {"g.txt", line(t::downloaded)}}));
    EXPECT_EQ(w.localTree(), (Tree{{"f.txt", "three, edited later"}, {"g.txt", "after it"}}));
    EXPECT_EQ(w.remoteTree(), w.localTree());
    EXPECT_TRUE(w.recoveryTree().empty());
}

// An edit made while the pass runs, after it downloaded or uploaded the file and before
// it closes: the next pass uploads the edit instead of calling it a conflict.
TEST_F(OwnWork, AnEditDuringThePassAfterItsTransferIsUploadedNext) {
    for (const bool download : {true, false}) {
        SCOPED_TRACE(download ? "after a download" : "after an upload");
        PassWorld w(*service, Binding::Writable);
        w.putRemote("f.txt", "one", kOddTime);
        w.pass();
        if (download) w.putRemote("f.txt", "two from the cloud", kOddTime + 5'000'000'000);
        else w.putLocal("f.txt", "two from disk");
        const SyncSummary during = passEditedBeforeItCloses(w, *service, [&] { w.putLocal("f.txt", "edited while the pass ran"); });
        EXPECT_EQ(during.uploaded + during.downloaded, 2);
        service->clearFaults();
        SyncSummary next = w.pass();
        EXPECT_EQ(linesOf(next), (Lines{{"f.txt", line(t::uploaded)}, kLastInSync}));
        EXPECT_EQ(w.localTree(), (Tree{{"f.txt", "edited while the pass ran"}, {"z-last.txt", "last"}}));
        EXPECT_EQ(w.remoteTree(), w.localTree());
        EXPECT_TRUE(w.recoveryTree().empty());
    }
}

// A file found in sync and edited on either side while a pass that transferred another
// file runs, before it closes: the edit is no part of the baseline, so the next pass
// carries it over.
TEST_F(OwnWork, AnEditDuringAPassThatDidWorkToAFileFoundInSyncIsCarriedNext) {
    for (const bool remoteEdit : {false, true}) {
        SCOPED_TRACE(remoteEdit ? "edited in the cloud" : "edited on disk");
        PassWorld w(*service, Binding::Writable);
        w.putRemote("f.txt", "one", kOddTime);
        w.putRemote("g.txt", "one", kOddTime);
        w.pass();
        w.putRemote("g.txt", "two from the cloud", kOddTime + 5'000'000'000);
        const SyncSummary during = passEditedBeforeItCloses(w, *service, [&] {
            if (remoteEdit) w.putRemote("f.txt", "edited in the cloud meanwhile", kOddTime + 9'000'000'000);
            else w.putLocal("f.txt", "edited on disk meanwhile");
        });
        EXPECT_EQ(transfers(during), (Counters{.up = 1, .down = 1}));
        SyncSummary next = w.pass();
        EXPECT_EQ(linesOf(next), (Lines{{"f.txt", line(remoteEdit ? t::downloaded : t::uploaded)}, {"g.txt", line(t::inSync)},
                                        kLastInSync}));
        EXPECT_EQ(w.remoteTree(), w.localTree());
        EXPECT_EQ(w.localTree().at("f.txt"), remoteEdit ? "edited in the cloud meanwhile" : "edited on disk meanwhile");
        EXPECT_TRUE(w.recoveryTree().empty());
    }
}

// The first pass of a binding finds a file in sync without a baseline and the file is
// edited on either side before the pass closes: the close records what the pass found
// in sync, so the edit is carried over by the next pass, not met as an initial conflict
// that would put the fresh local edit into recovery.
TEST_F(OwnWork, AnEditDuringTheFirstPassToAFileFoundInSyncIsCarriedNext) {
    constexpr std::int64_t kExact = 1'600'000'000'000'000'000;
    for (const bool remoteEdit : {false, true}) {
        SCOPED_TRACE(remoteEdit ? "edited in the cloud" : "edited on disk");
        PassWorld w(*service, Binding::Writable);
        w.putRemote("f.txt", "same on both", kExact);
        w.putLocal("f.txt", "same on both", kExact);
        w.putRemote("g.txt", "only in the cloud", kExact);
        const SyncSummary first = passEditedBeforeItCloses(w, *service, [&] {
            if (remoteEdit) w.putRemote("f.txt", "edited in the cloud meanwhile", kExact + 9'000'000'000);
            else w.putLocal("f.txt", "edited on disk meanwhile");
        });
        EXPECT_EQ(linesOf(first), (Lines{{"f.txt", line(t::inSync)}, {"g.txt", line(t::downloaded)},
                                         {"z-last.txt", line(t::uploaded)}}));
        SyncSummary next = w.pass();
        EXPECT_EQ(linesOf(next), (Lines{{"f.txt", line(remoteEdit ? t::downloaded : t::uploaded)}, {"g.txt", line(t::inSync)},
                                        kLastInSync}));
        EXPECT_EQ(w.remoteTree(), w.localTree());
        EXPECT_EQ(w.localTree().at("f.txt"), remoteEdit ? "edited in the cloud meanwhile" : "edited on disk meanwhile");
        EXPECT_TRUE(w.recoveryTree().empty()) << "no initial conflict";
    }
}

// A binding added again over a folder that holds what the service holds, with times the
// scan cannot read back exactly: every file is in sync, nothing is transferred.
TEST_F(OwnWork, ReAddingABindingOverAnIdenticalFolderFindsEveryFileInSync) {
    PassWorld w(*service, Binding::Writable);
    w.putRemote("a.txt", "a", kOddTime);
    w.putRemote("d/b.txt", "b", kOddTime + 987'654'321);
    w.putLocal("up.txt", "up", kOddTime + 3);
    w.pass();
    // As a fresh binding over the same folder: no manifest, and no last good one.
    std::filesystem::remove(w.engine().manifestURL());
    std::filesystem::remove(w.engine().manifestURL().string() + ".prev");
    SyncSummary again = w.pass();
    EXPECT_EQ(linesOf(again), (Lines{{"a.txt", line(t::inSync)}, {"d/b.txt", line(t::inSync)}, {"up.txt", line(t::inSync)}}));
    EXPECT_TRUE(w.recoveryTree().empty());
}

}  // namespace
}  // namespace zelu::testing
