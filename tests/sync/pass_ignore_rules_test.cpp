// Paths the binding's ignore rules name, against the stand-in service: they behave as
// absent on both sides, what the baseline knew of them survives the pass unchanged, and
// a change to the rules file takes effect at the next pass.
#include <gtest/gtest.h>

#include "support/PassChecks.h"
#include "support/PassWorld.h"
#include "sync/records/SyncTexts.h"

using namespace zelu;
using namespace zelu::testing;

namespace {

class IgnoreRulesPass : public PassTest {};

}  // namespace

TEST_F(IgnoreRulesPass, IgnoredPathsTravelInNeitherDirection) {
    PassWorld w(*service, Binding::Writable);
    w.putLocal(".zeluignore", "# build output\nbuild/\ncache/\n*.tmp\n");
    w.putLocal("build/out.o", "o");
    w.putLocal("notes/.draft.txt.swp", "swap");  // the built-in list
    w.putLocal("keep.txt", "k");
    w.putRemote("cache/big.bin", "big");
    w.putRemote("report.tmp", "t");
    w.putRemote("shared.txt", "s");

    const SyncSummary summary = w.pass();
    EXPECT_EQ(w.remoteTree(), (Tree{{".zeluignore", "# build output\nbuild/\ncache/\n*.tmp\n"},
                                    {"cache", "/"},
                                    {"cache/big.bin", "big"},
                                    {"keep.txt", "k"},
                                    {"notes", "/"},
                                    {"report.tmp", "t"},
                                    {"shared.txt", "s"}}));
    EXPECT_EQ(w.localTree(), (Tree{{".zeluignore", "# build output\nbuild/\ncache/\n*.tmp\n"},
                                   {"build", "/"},
                                   {"build/out.o", "o"},
                                   {"keep.txt", "k"},
                                   {"notes", "/"},
                                   {"notes/.draft.txt.swp", "swap"},
                                   {"shared.txt", "s"}}));
    EXPECT_EQ(summary.ignored, 6) << "build, build/out.o, the swap file, cache, cache/big.bin, report.tmp";
    EXPECT_EQ(summary.conflicts + summary.deleted, 0);
    EXPECT_TRUE(w.recoveryTree().empty());
    // No line names an ignored path: one line at the end counts them.
    Lines lines = linesOf(summary);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), (std::pair<std::string, std::string>{"", line(texts::leftOutByPatterns, texts::pathCount(6))}));
    lines.pop_back();
    for (const auto& [path, state] : lines)
        EXPECT_TRUE(path == ".zeluignore" || path == "keep.txt" || path == "notes" || path == "shared.txt") << path;

    const SyncSummary again = w.pass();
    EXPECT_EQ(again.uploaded + again.downloaded + again.deleted + again.conflicts, 0);
    EXPECT_EQ(again.ignored, 6);
}

// A pattern added for paths that exist on both sides: nothing is deleted anywhere, their
// baseline is kept as it was through changes and deletions on either side, and when the
// pattern goes, the pass meets them against that baseline.
TEST_F(IgnoreRulesPass, APatternAddedForSyncedPathsKeepsThemAndTheirBaseline) {
    PassWorld w(*service, Binding::Writable);
    w.putLocal("logs/a.log", "a");
    w.putLocal("logs/b.log", "b");
    w.putLocal("x.txt", "x");
    w.pass();
    const SyncManifest before = w.manifest();
    ASSERT_TRUE(before.entries.contains("logs/a.log"));

    w.putLocal(".zeluignore", "logs/\n");
    const SyncSummary added = w.pass();
    EXPECT_EQ(added.uploaded, 1) << "the rules file itself";
    EXPECT_EQ(added.deleted + added.conflicts + added.downloaded, 0);
    EXPECT_EQ(w.remoteTree().at("logs/a.log"), "a");
    EXPECT_EQ(w.localTree().at("logs/b.log"), "b");

    w.putLocal("logs/a.log", "changed here", 1'700'000'000'000'000'000);
    w.putRemote("logs/a.log", "changed there", 1'700'000'100'000'000'000);
    w.removeRemote("logs/b.log");
    const SyncSummary hidden = w.pass();
    EXPECT_EQ(hidden.uploaded + hidden.downloaded + hidden.deleted + hidden.conflicts, 0);
    EXPECT_EQ(w.localTree().at("logs/a.log"), "changed here");
    EXPECT_EQ(w.remoteTree().at("logs/a.log"), "changed there");
    EXPECT_EQ(w.localTree().at("logs/b.log"), "b");
    EXPECT_TRUE(w.recoveryTree().empty());
    const SyncManifest kept = w.manifest();
    for (const char* path : {"logs", "logs/a.log", "logs/b.log"}) {
        ASSERT_TRUE(kept.entries.contains(path)) << path;
        EXPECT_EQ(kept.entries.at(path), before.entries.at(path)) << path;
    }

    w.putLocal(".zeluignore", "");
    const SyncSummary lifted = w.pass();
    EXPECT_EQ(lifted.conflicts, 1) << "both sides changed logs/a.log since the kept baseline";
    EXPECT_EQ(lifted.ignored, 0);
    EXPECT_EQ(w.remoteTree().at("logs/a.log"), "changed there");
    EXPECT_FALSE(w.localTree().contains("logs/b.log")) << "its remote deletion is carried over now";
    EXPECT_EQ(w.recoveryTree(), (Tree{{"local-conflicts", "/"},
                                      {"local-conflicts/logs", "/"},
                                      {"local-conflicts/logs/a.log", "changed here"},
                                      {"remote-deleted", "/"},
                                      {"remote-deleted/logs", "/"},
                                      {"remote-deleted/logs/b.log", "b"}}));
}

TEST_F(IgnoreRulesPass, AChangeToTheRulesFileTakesEffectAtTheNextPass) {
    PassWorld w(*service, Binding::Writable);
    w.putLocal(".zeluignore", "*.tmp\n");
    w.putLocal("draft.tmp", "d");
    w.pass();
    EXPECT_FALSE(w.remoteTree().contains("draft.tmp"));

    w.putLocal(".zeluignore", "# nothing left out\n");
    const SyncSummary next = w.pass();
    EXPECT_EQ(next.uploaded, 2) << "the rules file and the file it no longer leaves out";
    EXPECT_EQ(w.remoteTree().at("draft.tmp"), "d");

    w.putLocal(".zeluignore", "draft.tmp\n");
    w.removeLocal("draft.tmp");
    const SyncSummary ignoredAgain = w.pass();
    EXPECT_EQ(ignoredAgain.deleted, 0) << "a local deletion of an ignored file is not carried over";
    EXPECT_EQ(w.remoteTree().at("draft.tmp"), "d");
}

// The built-in list is switched off per binding; a kind that differs between the sides
// is left out on both when either side's kind is named.
TEST_F(IgnoreRulesPass, TheBuiltInListCanBeOffAndAKeyLeftOutOnOneSideIsLeftOutOnBoth) {
    PassWorld w(*service, Binding::Writable);
    w.putLocal("a.txt~", "backup");
    w.putLocal(".zeluignore", "out/\n");
    w.putLocal("out", "a file here");
    w.putRemote("out/x.bin", "a folder there");
    w.pass();
    EXPECT_FALSE(w.remoteTree().contains("a.txt~"));
    EXPECT_EQ(w.localTree().at("out"), "a file here");
    EXPECT_EQ(w.remoteTree().at("out/x.bin"), "a folder there");
    EXPECT_TRUE(w.recoveryTree().empty());

    w.engine().setDefaultIgnores(false);
    w.pass();
    EXPECT_EQ(w.remoteTree().at("a.txt~"), "backup");
}

// A folder deleted remotely whose local copy holds ignored files stays where it is,
// those files in it; the next pass finds the folder local only and makes it again.
TEST_F(IgnoreRulesPass, IgnoredFilesStayWhenTheirFolderIsDeletedRemotely) {
    PassWorld w(*service, Binding::Writable);
    w.putLocal("proj/a.txt", "a");
    w.pass();
    w.putLocal("proj/.a.txt.swp", "swap");
    w.removeRemote("proj");
    w.pass();
    EXPECT_EQ(w.localTree().at("proj/.a.txt.swp"), "swap");
    EXPECT_FALSE(w.localTree().contains("proj/a.txt"));
    EXPECT_EQ(w.recoveryTree(),
              (Tree{{"remote-deleted", "/"}, {"remote-deleted/proj", "/"}, {"remote-deleted/proj/a.txt", "a"}}));
    w.pass();
    EXPECT_EQ(w.remoteTree(), (Tree{{"proj", "/"}}));
}

// Ignored paths do not keep a binding from standing still: after a pass that found both
// sides in sync, a pass with nothing changed asks for the listing alone and tells the
// count again.
TEST_F(IgnoreRulesPass, AQuietPassStandsOnASettledPassWithIgnoredPathsAndTellsTheirCount) {
    PassWorld w(*service, Binding::Writable);
    w.putLocal("a.txt", "a");
    w.putLocal("a.txt.swp", "swap");
    w.putRemote("video.part", "partial");
    w.pass();
    w.pass();
    service->clearRequestLog();
    const SyncSummary quiet = w.engine().syncOnce(PassHints{.localUnchanged = true});
    EXPECT_EQ(linesOf(quiet), (Lines{{"", line(texts::leftOutByPatterns, texts::pathCount(2))}}));
    EXPECT_EQ(quiet.ignored, 2);
    EXPECT_EQ(quiet.unchanged, 1);
    const std::vector<LoggedRequest> sent = service->requestLog();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
}
