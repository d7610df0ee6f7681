// The machine codes of status line texts: pinned, one per text, and found for every
// state and detail the pass's tables record.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "sync/pass/FileDecisionTable.h"
#include "sync/pass/FolderDecisionTable.h"
#include "sync/records/StatusCodes.h"
#include "sync/records/SyncRecords.h"
#include "sync/records/SyncTexts.h"

namespace zelu {
namespace {

// Checks the code tables from both ends: from the rows to literal lists of codes, and from texts
// back to codes through statusCode. asMap turns a table into a map keyed by code, so the lists
// compare as wholes, whatever the order of the rows. Later tests feed statusCode with originals,
// copies, path counts and texts of no row, then with the texts of the pass's decision tables. The
// last test records lines in a SyncSummary and reads their codes back from a copy of its status
// lines.
std::map<std::string, std::string> asMap(std::span<const StatusCode> table) {
    std::map<std::string, std::string> codes;
    // emplace keeps the first row when a code repeats, so the second would vanish from the map
    // unnoticed; the check of its result reports it.
    for (const StatusCode& row : table) EXPECT_TRUE(codes.emplace(row.code, row.text).second) << row.code;
    return codes;
}

// Scripts test these codes: a change here breaks them, so it needs a new schema version.
TEST(StatusCodes, AreThePublishedOnes) {
    namespace t = texts;
    // The codes are written out as literals, not taken from the statusCodes constants, so a
    // constant whose value changes fails here instead of changing both sides at once.
    const std::map<std::string, std::string> states = {
        {"in_sync", t::inSync},
        {"uploaded", t::uploaded},
        {"downloaded", t::downloaded},
        {"folder_uploaded", t::folderUpload},
        {"folder_downloaded", t::folderDownload},
        {"local_only", t::localOnly},
        {"conflict", t::conflict},
        {"initial_conflict", t::initialConflict},
        {"access_conflict", t::accessConflict},
        {"kind_conflict", t::kindConflict},
        {"deletion_conflict", t::deletionConflict},
        {"folder_deletion_conflict", t::folderDeletionConflict},
        {"restored", t::restored},
        {"folder_restored", t::folderRestore},
        {"moved_to_trash", t::movedToTrash},
        {"folder_moved_to_trash", t::folderMovedToTrash},
        {"deleted_from_cloud", t::deletedFromCloud},
        {"unsafe_remote_path", t::unsafeRemotePath},
        {"skipped", t::pathSkipped},
        {"left_out_by_patterns", t::leftOutByPatterns},
        {"left_out_by_selection", t::leftOutBySelection},
        {"excluded_folder_local", t::excludedHere},
        {"sync_record", t::syncRecord},
        {"deletions_held", t::deletionsHeld},
    };
    const std::map<std::string, std::string> details = {
        {"local_kept_in_recovery", t::kindConflictDetail},
        {"read_only_share", t::localOnlyDetail},
        {"local_kept_cloud_received", t::initialConflictDetail},
        {"both_changed", t::conflictDetail},
        {"read_only_change_kept", t::accessConflictDetail},
        {"read_only_deletion_undone", t::restoredReadOnlyDetail},
        {"newer_in_cloud", t::restoredNewerDetail},
        {"local_file_kept_in_recovery", t::deletionConflictDetail},
        {"read_only_share_folder", t::folderRestoreDetail},
        {"local_folder_kept_in_recovery", t::folderDeletionConflictDetail},
        {"outside_bound_folder", t::unsafeRemotePathDetail},
        {"unusable_remote_version", t::unsendableRemoteETagDetail},
        {"name_refused", t::nameRefusedDetail},
        {"path_too_long", t::pathTooLongDetail},
        {"file_and_folder_in_cloud", t::kindsClashDetail},
        {"no_access", t::noAccessDetail},
        {"link_in_the_way", t::linkInTheWayDetail},
        {"other_kind_in_the_way", t::otherKindInTheWayDetail},
        {"not_uploaded_folder_left_out", t::excludedHereDetail},
        {"sync_record_fell_back", t::syncRecordFellBackDetail},
        {"sync_record_lost", t::syncRecordLostDetail},
    };
    // Whole maps are compared, so a row added to a table fails as surely as one removed or
    // renamed, until the list above has it too. The codes are checked for repeats within each
    // table only.
    EXPECT_EQ(asMap(statusStateCodes()), states);
    EXPECT_EQ(asMap(statusDetailCodes()), details);
}

// A copied text falls back to the equal text of the tables, so no two rows may share one.
TEST(StatusCodes, EachTextHasOneCodeFoundByIdentityOrByCopy) {
    // One set spans both tables: a state and a detail may not share a text either, because
    // statusCode gets the text alone and is not told which kind it is.
    std::set<std::string> texts;
    for (std::span<const StatusCode> table : {statusStateCodes(), statusDetailCodes()})
        for (const StatusCode& row : table) {
            SCOPED_TRACE(std::string(row.code));
            EXPECT_TRUE(texts.insert(row.text).second) << "text shared with another row";
            EXPECT_EQ(statusCode(row.text), row.code);
            // The copy lives at another address, so only a comparison of the characters can find
            // its row.
            const std::string copy = row.text;
            EXPECT_EQ(statusCode(copy), row.code);
        }
    // No text gives no code, which differs from a text that no row has: that one gives the unknown
    // code.
    EXPECT_EQ(statusCode(""), "");
    EXPECT_EQ(statusCode("My Drive / Work"), statusCodes::unknown);
    EXPECT_EQ(statusCode(texts::inSync), statusCodes::inSync);
}

// A count of paths is a detail of its own form, not one text.
TEST(StatusCodes, ACountOfPathsHasItsCodeWhateverTheNumber) {
    for (std::size_t count : {0, 1, 7, 123456}) EXPECT_EQ(statusCode(texts::pathCount(count)), statusCodes::pathCount) << count;
    // 5 is a single digit, so dropping one character leaves the text without its number.
    const std::string noNumber = texts::pathCount(5).substr(1);
    // Near misses of the form: no number, a letter in its place, a character after the end and a
    // sign before the digit. The form has to match the whole text, not a part of it.
    for (const std::string& text : {noNumber, "x" + noNumber, "5" + noNumber + "!", "-5" + noNumber})
        EXPECT_EQ(statusCode(text), statusCodes::unknown) << text;
}

TEST(StatusCodes, CoverEveryStateAndDetailThePassTablesRecord) {
    // A row may hold a null pointer or an empty text where it records nothing; both pass, and the
    // null test must come first.
    auto known = [](const std::string* text) { return !text || text->empty() || statusCode(*text) != statusCodes::unknown; };
    for (const FileRow& row : fileTable()) {
        // The message is evaluated only when the check fails, and a null state passes it, so the
        // dereference is never reached with null.
        EXPECT_TRUE(known(row.state)) << *row.state;
        EXPECT_TRUE(known(row.detail)) << *row.detail;
    }
    for (const FolderRow& row : folderTable()) {
        EXPECT_TRUE(known(row.state)) << *row.state;
        EXPECT_TRUE(known(row.detail)) << *row.detail;
    }
}

TEST(StatusLines, CarryTheCodesOfTheirTextsBesideThem) {
    SyncSummary summary("Work");
    summary.record("a.txt", texts::uploaded, "");
    summary.record("b.txt", texts::pathSkipped, texts::nameRefusedDetail);
    summary.record("c.txt", "همگام", "");               // a copy of the text
    // Added to the lines directly, not through record, and with texts of no row: both of its codes
    // come out as "other".
    summary.fileStatuses.push_back({"Work", "d", "something else", "x", {}});
    // The checks below run on a copy, so the codes have to survive copying and not just recording.
    const StatusLines copy = summary.fileStatuses;
    const std::pair<std::string_view, std::string_view> expected[] = {
        {"uploaded", ""}, {"skipped", "name_refused"}, {"in_sync", ""}, {"other", "other"}};
    // Stops the test on a wrong size, since the loop would otherwise read past the end of
    // expected.
    ASSERT_EQ(copy.size(), std::size(expected));
    for (std::size_t i = 0; i < copy.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(copy.stateCode(i), expected[i].first);
        EXPECT_EQ(copy.detailCode(i), expected[i].second);
        EXPECT_EQ(copy.path(i), copy[i].path);
        EXPECT_EQ(copy.stateText(i), copy[i].state);
        EXPECT_EQ(copy.detailText(i), copy[i].detail);
    }
}

}  // namespace
}  // namespace zelu
