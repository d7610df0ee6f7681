// When a pass writes the manifest file: not at all when nothing changed; pending uploads
// and a close's few changes go to the journal beside it, and a closing write of the
// whole file folds the journal in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "service/Errors.h"
#include "support/FileState.h"
#include "support/PassChecks.h"
#include "support/PassWorld.h"
#include "sync/records/SyncTexts.h"

namespace zelu::testing {
namespace {

namespace t = texts;

class PassManifestWrites : public PassTest {};

TEST_F(PassManifestWrites, APassThatChangesNothingLeavesTheFileAsItWas) {
    PassWorld w(*service, Binding::Writable);
    w.putRemote("a.txt", "one");
    w.putLocal("b/c.txt", "two");
    w.pass();
    const FileState settled = stateOf(w.engine().manifestURL());
    w.pass();
    EXPECT_EQ(stateOf(w.engine().manifestURL()), settled);

    w.putLocal("b/c.txt", "two, edited");
    w.pass();
    EXPECT_NE(stateOf(w.engine().manifestURL()), settled) << "a changed baseline is written";
    EXPECT_FALSE(w.engine().manifestStore().hasJournal());
}

TEST_F(PassManifestWrites, AnUploadCutShortKeepsItsRecordInTheJournalUntilTheNextPassFoldsItIn) {
    PassWorld w(*service, Binding::Writable);
    w.putLocal("keep.txt", "kept");
    w.pass();
    const FileState before = stateOf(w.engine().manifestURL());

    w.putLocal("up.txt", "local new");
    // A failure of the pass (the service asks for a pause), so that the pass ends there.
    service->injectFault({.method = "PUT", .pathRegex = "/uploads/.*/0$", .nth = 1, .status = 429, .body = R"({"detail":"cut"})"});
    EXPECT_THROW(w.pass(), APIError);
    service->clearFaults();
    EXPECT_EQ(stateOf(w.engine().manifestURL()), before) << "the upload's record does not rewrite the file";
    EXPECT_EQ(w.manifest().pendingUploads.count("up.txt"), 1u);

    w.pass();
    EXPECT_FALSE(w.engine().manifestStore().hasJournal());
    EXPECT_TRUE(w.manifest().pendingUploads.empty());
    EXPECT_EQ(w.manifestKeys(), (Tree{{"keep.txt", "f"}, {"up.txt", "f"}}));
    EXPECT_EQ(w.remoteTree(), w.localTree());
}

// The manifest file is damaged in place while an upload's record waits in the journal:
// the next pass resumes that upload, sending only the chunks the service lacks, instead
// of opening a second one and leaving the first open.
TEST_F(PassManifestWrites, AnUploadRecordedBesideAManifestThatNoLongerReadsIsResumed) {
    PassWorld w(*service, Binding::Writable);
    w.putLocal("keep.txt", "kept");
    w.pass();
    const std::string big(9 << 20, 'b');  // three chunks of the stand-in's 4 MiB
    w.putLocal("big.bin", big);
    // Chunk 1 is refused in a way that ends the pass: chunk 0 is on the service by then.
    service->injectFault({.method = "PUT", .pathRegex = "/uploads/.*/1$", .status = 401, .body = R"({"detail":"later"})"});
    EXPECT_THROW(w.pass(), APIError);
    service->clearFaults();
    const std::string uploadID = w.manifest().pendingUploads.at("big.bin").uploadID;

    const std::filesystem::path file = w.engine().manifestURL();
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    std::string damaged = readFile(file);
    damaged[0] = 'x';
    std::ofstream(file, std::ios::binary) << damaged;
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    service->clearRequestLog();
    w.pass();
    std::vector<std::string> uploads;
    for (const LoggedRequest& r : service->requestLog())
        if (r.path.find("/uploads/") != std::string::npos) uploads.push_back(r.method + " " + r.path);
    const std::string at = "/api/desktop/v1/uploads/" + uploadID;
    EXPECT_EQ(uploads, (std::vector<std::string>{"GET " + at + "/status", "GET " + at + "/status", "PUT " + at + "/1",
                                                 "PUT " + at + "/2", "POST " + at + "/complete"}));
    EXPECT_EQ(w.remoteTree().at("big.bin"), big);
    EXPECT_TRUE(w.manifest().pendingUploads.empty());
}

// The manifest file and its journal (empty when there is none), as they are on disk.
std::pair<std::string, std::string> storedManifest(PassWorld& w) {
    const std::filesystem::path file = w.engine().manifestURL();
    const std::filesystem::path journal = file.string() + ".journal";
    return {readFile(file), std::filesystem::exists(journal) ? readFile(journal) : std::string()};
}

// A pass that moved files closes on its first listing and scan and its own work, and
// its baseline is what the next pass finds: one listing, and the next pass finds every
// file in sync and writes nothing, neither the file nor its journal. Each case also
// changes a folder: one made on the other side, or one whose time or etag the transfer
// changed.
TEST_F(PassManifestWrites, APassThatMovedFilesListsOnceAndLeavesTheNextNothingToWrite) {
    struct Case {
        std::string name;
        std::function<void(PassWorld&)> change;
        Lines lines;
    };
    const std::vector<Case> cases = {
        {"a new local file in a new folder", [](PassWorld& w) { w.putLocal("n/m/new.txt", "new"); },
         {{"n", line(t::folderUpload)}, {"n/m", line(t::folderUpload)}, {"d/a.txt", line(t::inSync)},
          {"n/m/new.txt", line(t::uploaded)}}},
        {"a new remote file in a new folder", [](PassWorld& w) { w.putRemote("n/m/new.txt", "new"); },
         {{"n", line(t::folderDownload)}, {"n/m", line(t::folderDownload)}, {"d/a.txt", line(t::inSync)},
          {"n/m/new.txt", line(t::downloaded)}}},
        {"a local edit in a folder both hold", [](PassWorld& w) { w.putLocal("d/a.txt", "edited here"); },
         {{"d/a.txt", line(t::uploaded)}}},
        {"a remote edit in a folder both hold", [](PassWorld& w) { w.putRemote("d/a.txt", "edited there"); },
         {{"d/a.txt", line(t::downloaded)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassWorld w(*service, Binding::Writable);
        w.putRemote("d/a.txt", "one");
        w.pass();
        c.change(w);
        service->clearRequestLog();
        EXPECT_EQ(linesOf(w.pass()), c.lines);
        int listings = 0;
        for (const LoggedRequest& r : service->requestLog()) listings += r.method == "GET" && r.path.ends_with("/tree");
        EXPECT_EQ(listings, 1);

        const auto stored = storedManifest(w);
        const SyncSummary next = w.pass();
        EXPECT_EQ(countersOf(next), (Counters{.same = int(c.lines.size() == 1 ? 1 : 2)}));
        EXPECT_EQ(storedManifest(w), stored) << "the next pass wrote the manifest";
        EXPECT_EQ(w.localTree(), w.remoteTree());
    }
}

// What a failed pass completed reaches the next pass through the journal: the file at
// rest is not rewritten, and the download is not repeated.
TEST_F(PassManifestWrites, AFailedPassRecordsWhatItTransferredInTheJournal) {
    PassWorld w(*service, Binding::Writable);
    w.putRemote("a.txt", "one");
    w.putLocal("keep.txt", "kept");
    w.pass();
    const FileState before = stateOf(w.engine().manifestURL());

    w.putRemote("a.txt", "two");
    w.putRemote("b.txt", "new");  // its download, after a.txt's, fails the pass
    service->injectFault(
        {.method = "GET", .pathRegex = "/files$", .queryRegex = "b\\.txt", .status = 429, .body = R"({"detail":"failed"})"});
    EXPECT_THROW(w.pass(), APIError);
    service->clearFaults();
    EXPECT_EQ(stateOf(w.engine().manifestURL()), before);
    EXPECT_TRUE(w.engine().manifestStore().hasJournal());

    EXPECT_EQ(linesOf(w.pass()),
              (Lines{{"a.txt", line(t::inSync)}, {"b.txt", line(t::downloaded)}, {"keep.txt", line(t::inSync)}}));
    EXPECT_EQ(w.localTree(), (Tree{{"a.txt", "two"}, {"b.txt", "new"}, {"keep.txt", "kept"}}));
}

// A kind conflict that cannot be resolved, because the local folder came back while the
// remote file was on its way, leaves the path and everything below it as the baseline
// had them, for the next pass.
TEST_F(PassManifestWrites, AHeldKindConflictKeepsTheBaselineBelowIt) {
    PassWorld w(*service, Binding::Writable);
    w.putRemote("d/a.txt", "one");
    w.pass();
    const SyncManifest before = w.manifest();
    ASSERT_EQ(before.entries.count("d/a.txt"), 1u);

    w.removeRemote("d");
    w.putRemote("d", "now a file");
    w.putRemote("e.txt", "new");  // a change beside it, so the pass writes the manifest
    service->injectFault({.method = "GET", .pathRegex = "/files$", .kind = FaultKind::Delay, .delayMs = 1500});
    std::thread user([&] {
        // The pass moves the local folder aside before it downloads the file.
        for (int i = 0; i < 1000 && std::filesystem::exists(w.root() / "d"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        w.putLocal("d/new.txt", "made meanwhile");
    });
    w.pass();
    user.join();
    service->clearFaults();
    const SyncManifest after = w.manifest();
    EXPECT_EQ(after.entries.count("e.txt"), 1u);
    for (const std::string path : {"d", "d/a.txt"}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(after.entries.count(path), 1u);
        EXPECT_EQ(after.entries.at(path), before.entries.at(path));
    }
}

// A binding large enough that a few changed entries are a small share of the file.
class PassManifestJournal : public PassTest {
protected:
    static constexpr int kFiles = 60;
    static std::string name(int i) { return "f-" + std::to_string(i) + ".txt"; }

    void settle(PassWorld& w) {
        for (int i = 0; i < kFiles; ++i) w.putRemote(name(i), "content " + std::to_string(i));
        w.pass();
        ASSERT_FALSE(w.engine().manifestStore().hasJournal());
    }
    static void expectAllInSync(PassWorld& w) {
        const SyncSummary s = w.pass();
        EXPECT_EQ(s.uploaded + s.downloaded + s.deleted + s.conflicts, 0);
        EXPECT_EQ(w.localTree(), w.remoteTree());
        EXPECT_TRUE(w.recoveryTree().empty());
    }
};

TEST_F(PassManifestJournal, AFewEditsGoToTheJournalAndManyRewriteTheFileWhole) {
    PassWorld w(*service, Binding::Writable);
    settle(w);
    const std::filesystem::path file = w.engine().manifestURL();
    const std::filesystem::path journal = w.engine().manifestStore().journalFile();
    const FileState atRest = stateOf(file);
    const SyncManifest before = w.manifest();

    w.putLocal(name(7), "edited");
    EXPECT_EQ(w.pass().uploaded, 1);
    EXPECT_EQ(stateOf(file), atRest) << "one changed entry does not rewrite the file";
    ASSERT_TRUE(w.engine().manifestStore().hasJournal());
    const SyncManifest journaled = w.manifest();
    EXPECT_NE(journaled.entries.at(name(7)), before.entries.at(name(7)));
    SyncManifest others = journaled;
    others.entries[name(7)] = before.entries.at(name(7));
    EXPECT_EQ(others, before) << "no other entry moved";

    const std::string records = readFile(journal);
    expectAllInSync(w);
    EXPECT_EQ(stateOf(file), atRest) << "a pass that changes nothing writes nothing";
    EXPECT_EQ(readFile(journal), records);

    for (int i = 20; i < 40; ++i) w.putLocal(name(i), "edited " + std::to_string(i));
    EXPECT_EQ(w.pass().uploaded, 20);
    EXPECT_NE(stateOf(file), atRest) << "past the journal's share the file is written whole";
    EXPECT_FALSE(w.engine().manifestStore().hasJournal());
    EXPECT_EQ(w.manifest().entries.at(name(7)), journaled.entries.at(name(7))) << "the journal is folded in";
    expectAllInSync(w);
}

// A crash while the close appends its records leaves some of them whole and the last
// cut short; the next pass loses nothing: it finds every path in sync, with no
// conflict and nothing moved again.
TEST_F(PassManifestJournal, ACloseCutShortInItsJournalLosesNothing) {
    PassWorld w(*service, Binding::Writable);
    settle(w);
    const std::filesystem::path journal = w.engine().manifestStore().journalFile();
    w.putLocal(name(3), "edited locally");
    w.putRemote(name(4), "edited remotely");
    const SyncSummary s = w.pass();
    ASSERT_EQ(s.uploaded + s.downloaded, 2);
    ASSERT_TRUE(w.engine().manifestStore().hasJournal());
    for (const std::size_t cut : {std::size_t(5), std::size_t(60)}) {
        SCOPED_TRACE(cut);
        const std::string records = readFile(journal);
        std::filesystem::resize_file(journal, records.size() - cut);
        expectAllInSync(w);
    }
    EXPECT_EQ(w.localTree()[name(3)], "edited locally");
    EXPECT_EQ(w.localTree()[name(4)], "edited remotely");
}

}  // namespace
}  // namespace zelu::testing
