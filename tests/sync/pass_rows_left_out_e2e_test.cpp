// Every row of the file table and of the folder table again, on the path the rules leave
// out (and, for the folder rows, on a remote folder left out of this computer): the same
// edits, and the pass under test must behave as if the path were absent on both sides.
// Nothing there changes on either side, no line names it, no counter moves, nothing goes
// to the recovery area; an ignored path keeps its baseline exactly, an excluded one keeps
// it only while the local item is there.
#include <gtest/gtest.h>

#include "support/PassChecks.h"
#include "support/PassRowCases.h"
#include "support/PassWorld.h"

namespace zelu::testing {
namespace {

class PassRowsLeftOut : public PassTest {};

enum class LeftOut { ByRule, ByExclusion };

struct LeftOutPath {
    std::string path;                           // the row's path: f.txt or e
    std::function<void(PassWorld&)> baseline;   // what the first pass syncs
    LeftOut how;
};

// The baseline entries at or below `path`.
std::map<std::string, BaselineEntry> entriesOf(const SyncManifest& manifest, const std::string& path) {
    std::map<std::string, BaselineEntry> kept;
    for (const auto& [key, entry] : manifest.entries)
        if (key == path || key.starts_with(path + "/")) kept.emplace(key, entry);
    return kept;
}

void runLeftOut(TestService& svc, const RowCase& c, Binding binding, const LeftOutPath& setup) {
    SCOPED_TRACE(::testing::Message() << "row " << c.row << (binding == Binding::ReadOnly ? " read-only" : " writable")
                                      << (setup.how == LeftOut::ByRule ? " ignored" : " excluded"));
    PassWorld w(svc, binding);
    if (c.withBaseline) setup.baseline(w);
    if (setup.how == LeftOut::ByRule) w.putLocal(".zeluignore", setup.path + "\n");
    w.pass();
    if (setup.how == LeftOut::ByExclusion) w.engine().setExcludedFolders({setup.path});
    const std::map<std::string, BaselineEntry> before = entriesOf(w.manifest(), setup.path);
    c.edit(w);
    const Tree local = w.localTree(), remote = w.remoteTree();

    const SyncSummary summary = w.pass();
    const bool byRule = setup.how == LeftOut::ByRule;
    EXPECT_EQ(countersOf(summary), byRule ? Counters{.same = 1} : Counters{}) << "only the rules file is counted";
    for (const auto& [path, state] : linesOf(summary))
        EXPECT_TRUE(path.empty() || path == (byRule ? ".zeluignore" : setup.path)) << path << ": " << state;
    EXPECT_EQ(w.localTree(), local);
    EXPECT_EQ(w.remoteTree(), remote);
    EXPECT_TRUE(w.recoveryTree().empty());
    const std::map<std::string, BaselineEntry> after = entriesOf(w.manifest(), setup.path);
    if (byRule || local.contains(setup.path)) {
        EXPECT_EQ(after, before);
    } else {
        EXPECT_TRUE(after.empty()) << "a baseline without its local item is forgotten";
    }
}

TEST_F(PassRowsLeftOut, EveryFileRowOnAnIgnoredPathIsAsIfItWereAbsent) {
    const LeftOutPath setup{"f.txt", [](PassWorld& w) { w.putRemote("f.txt", "base"); }, LeftOut::ByRule};
    for (const RowCase& c : fileRowCases())
        for (Binding binding : c.bindings) runLeftOut(*service, c, binding, setup);
}

TEST_F(PassRowsLeftOut, EveryFolderRowOnAnIgnoredOrExcludedFolderIsAsIfItWereAbsent) {
    for (LeftOut how : {LeftOut::ByRule, LeftOut::ByExclusion}) {
        const LeftOutPath setup{"e", [](PassWorld& w) { w.makeRemoteFolder("e"); }, how};
        for (const RowCase& c : folderRowCases())
            for (Binding binding : c.bindings) runLeftOut(*service, c, binding, setup);
    }
}

}  // namespace
}  // namespace zelu::testing
