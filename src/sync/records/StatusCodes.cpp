/*
 * Finds the stable code of a status line's text through two tables, one of states and one of
 * details. statusCode looks first for the table text that is the very same string in memory, then
 * for one with equal contents, then tests for the form of a path count, and otherwise answers
 * unknown. The rows refer to the text constants instead of copying them, which is what lets the
 * first search compare addresses.
 */
#include "sync/records/StatusCodes.h"

#include <algorithm>
#include <array>

#include "sync/records/SyncTexts.h"

namespace zelu {

namespace {

namespace t = texts;

// The array size must equal the number of rows: one too many does not compile, and neither does
// one too few, since the reference in the empty row would have nothing to bind to.
const std::array<StatusCode, 24> stateCodes{{
    {statusCodes::inSync, t::inSync},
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
}};

const std::array<StatusCode, 21> detailCodes{{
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
}};

// Whether `text` is a count of paths as texts::pathCount() writes it.
bool isPathCount(std::string_view text) {
    // The suffix is whatever follows the first character of pathCount(0), so this relies on the
    // count coming first and zero being written as one character.
    static const std::string suffix = t::pathCount(0).substr(1);
    // The suffix alone must be refused here, because all_of below is true for an empty text.
    if (!text.ends_with(suffix) || text.size() == suffix.size()) return false;
    text.remove_suffix(suffix.size());
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Searches states before details, so a text that matches a row in both tables gets the state's
// code.
template <class Same>
const StatusCode* find(std::string_view text, Same same) {
    for (std::span<const StatusCode> table : {std::span<const StatusCode>(stateCodes), std::span<const StatusCode>(detailCodes)})
        for (const StatusCode& row : table)
            if (same(row.text, text)) return &row;
    return nullptr;
}

}  // namespace

std::span<const StatusCode> statusStateCodes() { return stateCodes; }
std::span<const StatusCode> statusDetailCodes() { return detailCodes; }

std::string_view statusCode(std::string_view text) {
    if (text.empty()) return {};
    // Comparing addresses tells apart two constants with the same wording, which a comparison of
    // contents would both give to the earlier row. The size counts too, since a view of just the
    // beginning of a constant has the same data pointer.
    const StatusCode* row = find(text, [](const std::string& constant, std::string_view t) {
        return constant.data() == t.data() && constant.size() == t.size();
    });
    // A copied text has another address, so its contents decide; with equal wordings the earliest
    // row wins.
    if (!row) row = find(text, [](const std::string& constant, std::string_view t) { return constant == t; });
    if (row) return row->code;
    return isPathCount(text) ? statusCodes::pathCount : statusCodes::unknown;
}

}  // namespace zelu
