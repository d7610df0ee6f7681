/*
 * Holds the rules for folders left on one side as an ordered list and picks the first row that
 * accepts the facts. Picking changes nothing: the caller carries out the step and records the
 * row's counters and texts. Since the first match wins, a new row must stand above the catch-all.
 */
#include "sync/pass/FolderDecisionTable.h"

#include <algorithm>
#include <stdexcept>

#include "sync/records/SyncTexts.h"

namespace zelu {

namespace {

using enum Cond;
using enum ItemKind;

const std::string noDetail;

std::vector<FolderRow> buildFolderTable() {
    namespace t = texts;
    // clang-format off
    //  row baseline L2        R2        readOnly content step
    return {
        {1, Yes, {None},   {Folder}, Yes, Any, FolderStep::MakeLocalFolder, {.downloaded = 1}, &t::folderRestore, &t::folderRestoreDetail},
        {2, Yes, {None},   {Folder}, No,  No,  FolderStep::DeleteRemote,    {.deleted = 1}, &t::folderMovedToTrash, &noDetail},
        {3, Yes, {None},   {Folder}, No,  Yes, FolderStep::Nothing,         {}, nullptr, nullptr},
        {4, Yes, {Folder}, {None},   Any, Any, FolderStep::QuarantineLocal, {.conflicts = 1}, &t::folderDeletionConflict, &t::folderDeletionConflictDetail},
        {5, Any, {},       {},       Any, Any, FolderStep::Nothing,         {}, nullptr, nullptr},
    };
    // clang-format on
}

// An empty list accepts every kind, which is how the last row takes whatever is left.
bool kindMatches(const std::vector<ItemKind>& accepted, ItemKind kind) {
    return accepted.empty() || std::find(accepted.begin(), accepted.end(), kind) != accepted.end();
}

bool rowMatches(const FolderRow& row, const FolderFacts& f) {
    return matches(row.inBaseline, f.inBaseline) && kindMatches(row.local, f.local) &&
           kindMatches(row.remote, f.remote) && matches(row.readOnly, f.readOnly) &&
           matches(row.remoteHasContent, f.remoteHasContent);
}

}  // namespace

const std::vector<FolderRow>& folderTable() {
    static const std::vector<FolderRow> table = buildFolderTable();
    return table;
}

// A baseline folder gone locally but present remotely, with a writable binding and nothing below
// it, fails row 1 on readOnly and stops at row 2, DeleteRemote. With content below, it goes on to
// row 3 and stays.
const FolderRow& pickFolderRow(const FolderFacts& facts) {
    for (const FolderRow& row : folderTable())
        if (rowMatches(row, facts)) return row;
    throw std::logic_error("folder table has no catch-all row");
}

}  // namespace zelu
