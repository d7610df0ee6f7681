// The folder-deletion table against an independent reading of its rules, for every
// combination of baseline presence, second-scan and second-listing kinds, read-only flag
// and remote content.
#include <gtest/gtest.h>

#include <set>

#include "sync/pass/FolderDecisionTable.h"
#include "sync/records/SyncTexts.h"

namespace zelu {
namespace {

using enum ItemKind;

// A deletion is considered only for a folder in the baseline that is missing on one side and still
// a folder on the other. Everything else, including a file in a folder's place, falls to row 5.
int expectedRow(const FolderFacts& f) {
    if (!f.inBaseline) return 5;
    if (f.local == None && f.remote == Folder) {
        // Read-only is asked before content, so the folder is made again locally whether the
        // remote one is empty or not.
        if (f.readOnly) return 1;
        return f.remoteHasContent ? 3 : 2;
    }
    if (f.local == Folder && f.remote == None) return 4;
    return 5;
}

TEST(FolderTable, EveryCombinationMeetsTheRowItsRulesName) {
    std::set<int> reached;
    // The loops cover 2 x 3 x 3 x 2 x 2 = 72 combinations, including ones no filter removes, so
    // the table must have an answer for each.
    for (bool inBaseline : {false, true})
        for (ItemKind local : {None, File, Folder})
            for (ItemKind remote : {None, File, Folder})
                for (bool readOnly : {false, true})
                    for (bool content : {false, true}) {
                        const FolderFacts f{inBaseline, local, remote, readOnly, content};
                        SCOPED_TRACE(testing::Message() << inBaseline << int(local) << int(remote) << readOnly << content);
                        const FolderRow& row = pickFolderRow(f);
                        EXPECT_EQ(row.number, expectedRow(f));
                        reached.insert(row.number);
                        if (readOnly) {
                            EXPECT_NE(row.step, FolderStep::DeleteRemote);
                        }
                        // A remote folder that still holds anything is never deleted.
                        if (content) {
                            EXPECT_NE(row.step, FolderStep::DeleteRemote);
                        }
                    }
    // All five rows have to be reached, which shows that none is shadowed by an earlier one.
    EXPECT_EQ(reached.size(), 5u);
}

TEST(FolderTable, RowsCarryTheirStepCountersAndLines) {
    // Indexes start at zero while row numbers start at one, so table[0] is row 1.
    const auto& table = folderTable();
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[0].step, FolderStep::MakeLocalFolder);
    EXPECT_EQ(table[0].counters.downloaded, 1);
    EXPECT_EQ(*table[0].state, "بازیابی پوشه");
    EXPECT_EQ(*table[0].detail, "اشتراک فقط خواندنی است");
    EXPECT_EQ(table[1].step, FolderStep::DeleteRemote);
    EXPECT_EQ(table[1].counters.deleted, 1);
    EXPECT_EQ(*table[1].state, "پوشه به زبالهدان منتقل شد");
    EXPECT_EQ(*table[1].detail, "");
    EXPECT_EQ(table[2].step, FolderStep::Nothing);
    // Row 3 leaves a remote folder with content alone and reports nothing, so its detail is not
    // read.
    EXPECT_EQ(table[2].state, nullptr);
    EXPECT_EQ(table[3].step, FolderStep::QuarantineLocal);
    // Quarantining a folder counts as a conflict, unlike the quarantine of an unchanged file,
    // which counts as a deletion.
    EXPECT_EQ(table[3].counters.conflicts, 1);
    EXPECT_EQ(*table[3].state, "تعارض حذف پوشه");
    EXPECT_EQ(*table[3].detail, "پوشه محلی در بازیابی نگهداری شد");
    EXPECT_EQ(table[4].state, nullptr);
}

}  // namespace
}  // namespace zelu
