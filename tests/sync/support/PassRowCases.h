// The cases of the whole-pass row tests: for every row of the file table and of the
// folder table, the bindings it applies to, the edits that lead to it (after a first
// pass that syncs f.txt = "base", or the folder e, when it needs a baseline) and the
// whole state the pass under test leaves.
#pragma once

#include <functional>
#include <vector>

#include "support/PassChecks.h"
#include "support/PassWorld.h"
#include "sync/records/SyncTexts.h"

namespace zelu::testing {

// Builds the row cases as plain data: an edit to run on a PassWorld, and beside it the status
// lines, counters and three trees expected afterwards. Building the lists touches neither the disk
// nor the service, as the edits are stored functions that act only when called. Expected paths are
// relative to the binding's own folders, so one case can serve a writable binding and a read-only
// one alike. The trees use the form of scanTree, with "/" for a folder and the content for a file.
inline constexpr std::int64_t kTime = 1'600'000'000'000'000'000;  // whole seconds: exact in a double

// The cases fill this struct by position, so the order of the fields matters. The three trees at
// its end share one type: swapping two of them would still compile, and change what the cases
// expect.
struct RowCase {
    int row;
    std::vector<Binding> bindings;
    bool withBaseline;  // a first pass syncs f.txt = "base" (or the folder e) before the edits
    std::function<void(PassWorld&)> edit;
    // Compared in order; an empty list means that the pass reports nothing for the path.
    Lines lines;
    // Counters a case does not name are 0, so {.down = 1} also demands that nothing was uploaded,
    // deleted or in conflict.
    Counters counters;
    // The recovery paths are relative to the recovery folder and carry no conflict stamps; an
    // empty tree also stands for a folder that does not exist.
    Tree local, remote, recovery;
};

// One case for each of the rows 1 to 16. Rows 1 to 5 start with both sides empty, the later ones
// from the synced "base". Contents differ by side ("local2", "remote2"), so the expected trees
// show which version won and which went to recovery.
inline std::vector<RowCase> fileRowCases() {
    namespace t = texts;
    const auto both = std::vector{Binding::Writable, Binding::ReadOnly};
    const auto writable = std::vector{Binding::Writable};
    const auto readOnly = std::vector{Binding::ReadOnly};
    return {
        {1, both, false, [](PassWorld& w) { w.putRemote("f.txt", "remote"); },
         {{"f.txt", line(t::downloaded)}}, {.down = 1}, {{"f.txt", "remote"}}, {{"f.txt", "remote"}}, {}},
        {2, both, false,
         [](PassWorld& w) {
             // Both sides get the same content and the same time. Without kTime the local file
             // would carry the moment of writing and no longer match the remote one.
             w.putRemote("f.txt", "same", kTime);
             w.putLocal("f.txt", "same", kTime);
         },
         {{"f.txt", line(t::inSync)}}, {.same = 1}, {{"f.txt", "same"}}, {{"f.txt", "same"}}, {}},
        {3, both, false,
         [](PassWorld& w) {
             // The bytes are equal and only the times differ, by one second: without a baseline
             // that is already a conflict. The cloud's version is downloaded and the local one
             // goes to recovery, which is why "remote" appears there too.
             w.putRemote("f.txt", "remote", kTime);
             w.putLocal("f.txt", "remote", kTime + 1'000'000'000);
         },
         {{"f.txt", line(t::initialConflict, t::initialConflictDetail)}}, {.down = 1, .conf = 1},
         {{"f.txt", "remote"}}, {{"f.txt", "remote"}}, {{"local-conflicts", "/"}, {"local-conflicts/f.txt", "remote"}}},
        {4, writable, false, [](PassWorld& w) { w.putLocal("f.txt", "local"); },
         {{"f.txt", line(t::uploaded)}}, {.up = 1}, {{"f.txt", "local"}}, {{"f.txt", "local"}}, {}},
        {5, readOnly, false, [](PassWorld& w) { w.putLocal("f.txt", "local"); },
         {{"f.txt", line(t::localOnly, t::localOnlyDetail)}}, {.same = 1}, {{"f.txt", "local"}}, {}, {}},
        {6, writable, true, [](PassWorld& w) { w.removeLocal("f.txt"); },
         {{"f.txt", line(t::movedToTrash)}}, {.del = 1}, {}, {}, {}},
        {7, writable, true,
         [](PassWorld& w) {
             // The cloud's file is no longer the "base" that was deleted here, so the deletion is
             // not passed on and "newer" comes down. Row 6, without the remote edit, moves the
             // file to the trash.
             w.removeLocal("f.txt");
             w.putRemote("f.txt", "newer");
         },
         {{"f.txt", line(t::restored, t::restoredNewerDetail)}}, {.down = 1}, {{"f.txt", "newer"}}, {{"f.txt", "newer"}}, {}},
        {8, readOnly, true, [](PassWorld& w) { w.removeLocal("f.txt"); },
         {{"f.txt", line(t::restored, t::restoredReadOnlyDetail)}}, {.down = 1}, {{"f.txt", "base"}}, {{"f.txt", "base"}}, {}},
        {9, both, true,
         [](PassWorld& w) {
             w.removeLocal("f.txt");
             w.removeRemote("f.txt");
         },
         {}, {}, {}, {}, {}},
        {10, both, true, [](PassWorld&) {}, {{"f.txt", line(t::inSync)}}, {.same = 1}, {{"f.txt", "base"}}, {{"f.txt", "base"}}, {}},
        {11, both, true, [](PassWorld& w) { w.putRemote("f.txt", "remote2"); },
         {{"f.txt", line(t::downloaded)}}, {.down = 1}, {{"f.txt", "remote2"}}, {{"f.txt", "remote2"}}, {}},
        {12, writable, true, [](PassWorld& w) { w.putLocal("f.txt", "local2"); },
         {{"f.txt", line(t::uploaded)}}, {.up = 1}, {{"f.txt", "local2"}}, {{"f.txt", "local2"}}, {}},
        {13, readOnly, true, [](PassWorld& w) { w.putLocal("f.txt", "local2"); },
         {{"f.txt", line(t::accessConflict, t::accessConflictDetail)}}, {.down = 1, .conf = 1},
         {{"f.txt", "base"}}, {{"f.txt", "base"}}, {{"local-conflicts", "/"}, {"local-conflicts/f.txt", "local2"}}},
        {14, both, true,
         [](PassWorld& w) {
             // Both sides leave the baseline: the cloud's version takes the path and the local one
             // is kept under local-conflicts. The path counts twice, as a download and as a
             // conflict.
             w.putLocal("f.txt", "local2");
             w.putRemote("f.txt", "remote2");
         },
         {{"f.txt", line(t::conflict, t::conflictDetail)}}, {.down = 1, .conf = 1},
         {{"f.txt", "remote2"}}, {{"f.txt", "remote2"}}, {{"local-conflicts", "/"}, {"local-conflicts/f.txt", "local2"}}},
        {15, both, true, [](PassWorld& w) { w.removeRemote("f.txt"); },
         {{"f.txt", line(t::deletedFromCloud)}}, {.del = 1}, {}, {}, {{"remote-deleted", "/"}, {"remote-deleted/f.txt", "base"}}},
        {16, both, true,
         [](PassWorld& w) {
             // The local edit turns row 15's deletion into a conflict: conf goes up, not del. The
             // edited file still leaves the local tree, and "local2" is kept under remote-deleted.
             w.removeRemote("f.txt");
             w.putLocal("f.txt", "local2");
         },
         {{"f.txt", line(t::deletionConflict, t::deletionConflictDetail)}}, {.conf = 1}, {}, {},
         {{"remote-deleted", "/"}, {"remote-deleted/f.txt", "local2"}}},
    };
}

// All these cases start from a synced folder e. Row numbers repeat here, as row 5 has two cases,
// so a number alone does not identify a case.
inline std::vector<RowCase> folderRowCases() {
    namespace t = texts;
    const auto both = std::vector{Binding::Writable, Binding::ReadOnly};
    return {
        {1, {Binding::ReadOnly}, true, [](PassWorld& w) { w.removeLocal("e"); },
         {{"e", line(t::folderRestore, t::folderRestoreDetail)}}, {.down = 1}, {{"e", "/"}}, {{"e", "/"}}, {}},
        {2, {Binding::Writable}, true, [](PassWorld& w) { w.removeLocal("e"); },
         {{"e", line(t::folderMovedToTrash)}}, {.del = 1}, {}, {}, {}},
        // Content the pass never carries (an excluded name) still keeps the folder.
        {3, {Binding::Writable}, true,
         [](PassWorld& w) {
             // The remote file is added after the baseline pass. It makes the difference to row 2:
             // the cloud keeps the folder, nothing is reported, and the folder does not come back
             // locally.
             w.putRemote("e/.DS_Store", "finder");
             w.removeLocal("e");
         },
         {}, {}, {}, {{"e", "/"}, {"e/.DS_Store", "finder"}}, {}},
        {4, both, true, [](PassWorld& w) { w.removeRemote("e"); },
         {{"e", line(t::folderDeletionConflict, t::folderDeletionConflictDetail)}}, {.conf = 1}, {}, {},
         {{"remote-deleted", "/"}, {"remote-deleted/e", "/"}}},
        // Row 5, among others: a folder on both sides, and one gone from both.
        {5, both, true, [](PassWorld&) {}, {}, {}, {{"e", "/"}}, {{"e", "/"}}, {}},
        {5, both, true,
         [](PassWorld& w) {
             // With both copies gone there is nothing to rescue, so recovery stays empty, unlike
             // in row 4, where the local folder is still there and is moved.
             w.removeLocal("e");
             w.removeRemote("e");
         },
         {}, {}, {}, {}, {}},
    };
}

}  // namespace zelu::testing
