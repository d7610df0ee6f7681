// The folder-deletion table of the reconcile pass, as data.
//
// After file reconciliation every folder path meets one row, picked from whether the
// baseline has an entry at the path (of either kind), what the second scan (L2) and the
// second listing (R2) hold there, whether the binding is read-only and whether R2 still
// holds anything below the path. FolderDeletions.cpp carries the row's step out.
//
//   const FolderRow& row = pickFolderRow({.inBaseline = true, .local = ItemKind::None, ...});
#pragma once

#include <string>
#include <vector>

#include "sync/pass/DecisionRows.h"

namespace zelu {

enum class ItemKind { None, File, Folder };

enum class FolderStep { Nothing, MakeLocalFolder, DeleteRemote, QuarantineLocal };

struct FolderFacts {
    bool inBaseline = false;
    ItemKind local = ItemKind::None;   // L2
    ItemKind remote = ItemKind::None;  // R2
    bool readOnly = false;
    bool remoteHasContent = false;     // R2 holds a path below this one
};

struct FolderRow {
    int number;
    Cond inBaseline;
    std::vector<ItemKind> local, remote;  // kinds the row accepts; empty: any
    Cond readOnly, remoteHasContent;
    FolderStep step;
    CounterSteps counters;
    const std::string* state;  // null: no line
    const std::string* detail;
};

// All five rows, in table order; the last one takes every other combination.
const std::vector<FolderRow>& folderTable();

const FolderRow& pickFolderRow(const FolderFacts& facts);

}  // namespace zelu
