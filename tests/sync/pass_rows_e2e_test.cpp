// Every row of the file table and of the folder table, on a writable and on a read-only
// binding, as whole passes against the stand-in service. Each case builds a baseline
// with a first pass (when it needs one), makes its edits, runs the pass under test and
// compares the whole state: the status lines and counters, the local tree, the remote
// tree, the recovery area and the manifest's keys.
#include <gtest/gtest.h>

#include "support/PassChecks.h"
#include "support/PassRowCases.h"
#include "support/PassWorld.h"
#include "sync/records/SyncErrors.h"

namespace zelu::testing {
namespace {

class PassRows : public PassTest {};

// A row whose edit leaves the folder empty meets the check of a folder that looks like an
// unmounted disk first; the user who emptied it confirms it, and the row is applied.
SyncSummary passConfirmingAnEmptiedFolder(PassWorld& w) {
    try {
        return w.pass();
    } catch (const BoundFolderChangedError& e) {
        if (e.reason() != BoundFolderChangedError::Reason::LooksEmpty) throw;
        w.engine().confirmRoot();
        return w.pass();
    }
}

void runCase(TestService& svc, const RowCase& c, Binding binding, const std::function<void(PassWorld&)>& baseline) {
    SCOPED_TRACE(::testing::Message() << "row " << c.row << (binding == Binding::ReadOnly ? " read-only" : " writable"));
    PassWorld w(svc, binding);
    if (c.withBaseline) {
        baseline(w);
        w.pass();
    }
    c.edit(w);
    SyncSummary summary = passConfirmingAnEmptiedFolder(w);
    for (const FileSyncStatus& status : summary.fileStatuses) EXPECT_EQ(status.scopeLabel, "Label");
    EXPECT_EQ(linesOf(summary), c.lines);
    EXPECT_EQ(countersOf(summary), c.counters);
    EXPECT_EQ(w.localTree(), c.local);
    EXPECT_EQ(w.remoteTree(), c.remote);
    EXPECT_EQ(w.recoveryTree(), c.recovery);
    // The baseline holds exactly the paths both sides now share.
    Tree shared;
    for (const auto& [path, kind] : kindsOf(c.local))
        if (c.remote.contains(path)) shared[path] = kind;
    EXPECT_EQ(w.manifestKeys(), shared);
}

TEST_F(PassRows, EveryFileRowOnEveryBindingItAppliesTo) {
    auto baseline = [](PassWorld& w) { w.putRemote("f.txt", "base"); };
    for (const RowCase& c : fileRowCases())
        for (Binding binding : c.bindings) runCase(*service, c, binding, baseline);
}

TEST_F(PassRows, EveryFolderRowOnEveryBindingItAppliesTo) {
    auto baseline = [](PassWorld& w) { w.makeRemoteFolder("e"); };
    for (const RowCase& c : folderRowCases())
        for (Binding binding : c.bindings) runCase(*service, c, binding, baseline);
}

}  // namespace
}  // namespace zelu::testing
