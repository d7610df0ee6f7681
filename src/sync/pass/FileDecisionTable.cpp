/*
 * Turns the facts about one file path into the row that says what to do with it. fileFacts()
 * compares the path's entries, pickFileRow() searches the table for the row that fits, and the
 * caller carries out its steps. The table is built once and not changed afterwards, so references
 * to its rows stay valid; DownloadQueue relies on this when it keeps a row's address until the
 * path settles.
 */
#include "sync/pass/FileDecisionTable.h"

#include <stdexcept>

#include "sync/local/LocalScan.h"
#include "sync/records/PathKeys.h"
#include "sync/records/SyncTexts.h"

namespace zelu {

namespace {

using enum Cond;
using enum FileStep;

const std::string noDetail;

// Each combination of B, L and R except all absent has rows whose other conditions split it
// without gap or overlap, so changing one condition means adjusting its neighbours. PreserveLocal
// comes before DownloadRemote because the download replaces the local file. For example, a local
// edit under a read-only binding, with the remote side unchanged, meets row 13: the edit is copied
// aside, then the remote file is fetched.
std::vector<FileRow> buildFileTable() {
    namespace t = texts;
    // clang-format off
    //  row  B      L      R      initialMatch readOnly localChanged remoteChanged
    return {
        {1,  false, false, true,  Any, Any, Any, Any, {DownloadRemote},                {.downloaded = 1}, &t::downloaded, &noDetail},
        {2,  false, true,  true,  Yes, Any, Any, Any, {},                              {.unchanged = 1}, &t::inSync, &noDetail},
        {3,  false, true,  true,  No,  Any, Any, Any, {PreserveLocal, DownloadRemote}, {.downloaded = 1, .conflicts = 1}, &t::initialConflict, &t::initialConflictDetail},
        {4,  false, true,  false, Any, No,  Any, Any, {UploadNew},                     {.uploaded = 1}, &t::uploaded, &noDetail},
        {5,  false, true,  false, Any, Yes, Any, Any, {},                              {.unchanged = 1}, &t::localOnly, &t::localOnlyDetail},
        {6,  true,  false, true,  Any, No,  Any, No,  {DeleteRemote},                  {.deleted = 1}, &t::movedToTrash, &noDetail},
        {7,  true,  false, true,  Any, No,  Any, Yes, {DownloadRemote},                {.downloaded = 1}, &t::restored, &t::restoredNewerDetail},
        {8,  true,  false, true,  Any, Yes, Any, Any, {DownloadRemote},                {.downloaded = 1}, &t::restored, &t::restoredReadOnlyDetail},
        {9,  true,  false, false, Any, Any, Any, Any, {},                              {}, nullptr, nullptr},
        {10, true,  true,  true,  Any, Any, No,  No,  {},                              {.unchanged = 1}, &t::inSync, &noDetail},
        {11, true,  true,  true,  Any, Any, No,  Yes, {DownloadRemote},                {.downloaded = 1}, &t::downloaded, &noDetail},
        {12, true,  true,  true,  Any, No,  Yes, No,  {UploadOverBaseline},            {.uploaded = 1}, &t::uploaded, &noDetail},
        {13, true,  true,  true,  Any, Yes, Yes, No,  {PreserveLocal, DownloadRemote}, {.downloaded = 1, .conflicts = 1}, &t::accessConflict, &t::accessConflictDetail},
        {14, true,  true,  true,  Any, Any, Yes, Yes, {PreserveLocal, DownloadRemote}, {.downloaded = 1, .conflicts = 1}, &t::conflict, &t::conflictDetail},
        {15, true,  true,  false, Any, Any, No,  Any, {QuarantineLocal},               {.deleted = 1}, &t::deletedFromCloud, &noDetail},
        {16, true,  true,  false, Any, Any, Yes, Any, {QuarantineLocal},               {.conflicts = 1}, &t::deletionConflict, &t::deletionConflictDetail},
    };
    // clang-format on
}

bool rowMatches(const FileRow& row, const FileFacts& f) {
    return row.baseline == f.baseline && row.local == f.local && row.remote == f.remote &&
           matches(row.initialMatch, f.initialMatch) && matches(row.readOnly, f.readOnly) &&
           matches(row.localChanged, f.localChanged) && matches(row.remoteChanged, f.remoteChanged);
}

}  // namespace

const std::vector<FileRow>& fileTable() {
    static const std::vector<FileRow> table = buildFileTable();
    return table;
}

const FileRow& pickFileRow(const FileFacts& facts) {
    for (const FileRow& row : fileTable())
        if (rowMatches(row, facts)) return row;
    throw std::logic_error("file path with no entry on any side");
}

std::int64_t asScanned(std::int64_t ns) {
    std::int64_t seconds = ns / 1'000'000'000, nanos = ns % 1'000'000'000;
    // Division truncates toward zero, so a time before 1970 must borrow a second to keep the
    // nanoseconds within 0 to 999,999,999: -1,500,000,000 splits into -1 s and -500,000,000 ns,
    // which becomes -2 s and 500,000,000 ns.
    if (nanos < 0) {
        --seconds;
        nanos += 1'000'000'000;
    }
    return nanosecondsSince1970(timespec{static_cast<time_t>(seconds), static_cast<long>(nanos)});
}

FileFacts fileFacts(const BaselineEntry* base, const LocalEntry* local, const RemoteEntry* remote, bool readOnly) {
    // The explicit template arguments select the header's template; a plain call with these
    // pointers would prefer this overload and recurse without end.
    return fileFacts<BaselineEntry, LocalEntry, RemoteEntry>(base, local, remote, readOnly);
}

}  // namespace zelu
