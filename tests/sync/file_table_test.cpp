// The file table against an independent reading of its rules, for every combination of
// facts a path can have, on writable and read-only bindings.
#include <gtest/gtest.h>

#include <set>

#include "sync/pass/FileDecisionTable.h"
#include "sync/records/SyncTexts.h"

namespace zelu {
namespace {

// The rows as prose reads them: the notes on initial matches, uploads, local and remote
// deletions, written as nested decisions.
int expectedRow(const FileFacts& f) {
    // Without a baseline there is no earlier state to compare with, so the change flags play no
    // part and only presence, initialMatch and readOnly choose the row.
    if (!f.baseline) {
        if (!f.local) return 1;
        if (f.remote) return f.initialMatch ? 2 : 3;
        return f.readOnly ? 5 : 4;
    }
    // The path was synced before and is now missing locally. On a writable binding a remote change
    // outranks the deletion: row 7 fetches it again, row 6 deletes it remotely.
    if (!f.local) {
        if (!f.remote) return 9;
        if (f.readOnly) return 8;
        return f.remoteChanged ? 7 : 6;
    }
    // The remote side is gone. Whether the local file changed since the baseline separates a plain
    // deletion (15) from a conflict (16).
    if (!f.remote) return f.localChanged ? 16 : 15;
    if (!f.localChanged) return f.remoteChanged ? 11 : 10;
    // Both sides changed, which gives row 14 whether or not the binding is read-only, so this test
    // has to precede the readOnly choice below.
    if (f.remoteChanged) return 14;
    return f.readOnly ? 13 : 12;
}

// Any accepts both values; otherwise the fact must equal whether the condition is Yes, so No
// accepts just false.
bool accepts(Cond cond, bool fact) { return cond == Cond::Any || (cond == Cond::Yes) == fact; }

// Presence must match exactly, while the other four facts may be left open by a row. This reads
// the table without pickFileRow, so the two can be checked against each other.
bool rowAccepts(const FileRow& row, const FileFacts& f) {
    return row.baseline == f.baseline && row.local == f.local && row.remote == f.remote &&
           accepts(row.initialMatch, f.initialMatch) && accepts(row.readOnly, f.readOnly) &&
           accepts(row.localChanged, f.localChanged) && accepts(row.remoteChanged, f.remoteChanged);
}

// Every consistent set of facts: a comparison is only made where both its sides exist.
std::vector<FileFacts> everyFactSet() {
    std::vector<FileFacts> all;
    // Seven facts give 2^7 = 128 combinations, of which the filters below keep 26: 8 without a
    // baseline and 18 with one. For example, bits = 7 is a path present on all three sides,
    // unchanged and writable, which belongs to row 10.
    for (int bits = 0; bits < 128; ++bits) {
        FileFacts f{.baseline = bool(bits & 1), .local = bool(bits & 2), .remote = bool(bits & 4),
                    .readOnly = bool(bits & 8), .localChanged = bool(bits & 16), .remoteChanged = bool(bits & 32),
                    .initialMatch = bool(bits & 64)};
        if (!f.baseline && !f.local && !f.remote) continue;
        if (f.localChanged && !(f.baseline && f.local)) continue;
        if (f.remoteChanged && !(f.baseline && f.remote)) continue;
        // An initial match compares the two sides directly, and that question arises only while no
        // baseline exists.
        if (f.initialMatch && !(!f.baseline && f.local && f.remote)) continue;
        all.push_back(f);
    }
    return all;
}

TEST(FileTable, EveryFactSetMeetsExactlyTheRowItsRulesName) {
    std::set<int> reached;
    for (const FileFacts& f : everyFactSet()) {
        SCOPED_TRACE(testing::Message() << "B=" << f.baseline << " L=" << f.local << " R=" << f.remote
                                        << " ro=" << f.readOnly << " lc=" << f.localChanged
                                        << " rc=" << f.remoteChanged << " im=" << f.initialMatch);
        int matching = 0;
        // Counting the matches finds overlaps and gaps that pickFileRow cannot show, since it
        // returns one row whatever the table holds.
        for (const FileRow& row : fileTable())
            if (rowAccepts(row, f)) ++matching;
        EXPECT_EQ(matching, 1) << "the rows overlap or leave a gap";
        EXPECT_EQ(pickFileRow(f).number, expectedRow(f));
        reached.insert(pickFileRow(f).number);
    }
    // Every one of the 16 rows must be chosen for some fact set, so a row that can never apply
    // fails here.
    EXPECT_EQ(reached.size(), 16u);
}

// Local steps such as QuarantineLocal remain allowed on a read-only binding; the ban covers the
// two uploads and the remote deletion.
TEST(FileTable, ReadOnlyBindingsNeverWriteTheRemoteSide) {
    for (const FileFacts& f : everyFactSet()) {
        if (!f.readOnly) continue;
        for (FileStep step : pickFileRow(f).steps) {
            EXPECT_NE(step, FileStep::UploadNew);
            EXPECT_NE(step, FileStep::UploadOverBaseline);
            EXPECT_NE(step, FileStep::DeleteRemote);
        }
    }
}

TEST(FileTable, NoDownloadOverALocalChangeWithoutACopyFirst) {
    for (const FileFacts& f : everyFactSet()) {
        const FileRow& row = pickFileRow(f);
        // A local file is at risk if it was never synced or differs from its baseline; an
        // unchanged one can be fetched again. Rows 3, 13 and 14 are the ones that download in such
        // a state.
        bool overwritesChange = f.local && (!f.baseline || f.localChanged);
        bool downloads = std::find(row.steps.begin(), row.steps.end(), FileStep::DownloadRemote) != row.steps.end();
        if (downloads && overwritesChange) {
            ASSERT_FALSE(row.steps.empty());
            // The order matters as much as the presence of the step: a copy made after the
            // download would hold the remote version.
            EXPECT_EQ(row.steps.front(), FileStep::PreserveLocal) << "row " << row.number;
        }
    }
}

TEST(FileTable, RowsCarryTheirStepsCountersAndLines) {
    using enum FileStep;
    struct Expected {
        int row;
        std::vector<FileStep> steps;
        int up, down, del, conf, same;
        // A pointer to the shared text, so the comparison below requires the very same object and
        // not just equal words. Null marks a row that reports no line, as in row 9, where both
        // sides are already gone.
        const std::string* state;
        std::string detail;
    };
    namespace t = texts;
    // Rows 15 and 16 run the same step and differ in bookkeeping: quarantining an unchanged file
    // counts as a deletion, a changed one as a conflict.
    const std::vector<Expected> expected = {
        {1, {DownloadRemote}, 0, 1, 0, 0, 0, &t::downloaded, ""},
        {2, {}, 0, 0, 0, 0, 1, &t::inSync, ""},
        {3, {PreserveLocal, DownloadRemote}, 0, 1, 0, 1, 0, &t::initialConflict, "نسخه محلی حفظ و نسخه فضای ابری دریافت شد"},
        {4, {UploadNew}, 1, 0, 0, 0, 0, &t::uploaded, ""},
        {5, {}, 0, 0, 0, 0, 1, &t::localOnly, "این اشتراک فقط خواندنی است"},
        {6, {DeleteRemote}, 0, 0, 1, 0, 0, &t::movedToTrash, ""},
        {7, {DownloadRemote}, 0, 1, 0, 0, 0, &t::restored, "نسخه جدید فضای ابری دریافت شد"},
        {8, {DownloadRemote}, 0, 1, 0, 0, 0, &t::restored, "حذف محلی به فضای اشتراکی منتقل نمیشود"},
        {9, {}, 0, 0, 0, 0, 0, nullptr, ""},
        {10, {}, 0, 0, 0, 0, 1, &t::inSync, ""},
        {11, {DownloadRemote}, 0, 1, 0, 0, 0, &t::downloaded, ""},
        {12, {UploadOverBaseline}, 1, 0, 0, 0, 0, &t::uploaded, ""},
        {13, {PreserveLocal, DownloadRemote}, 0, 1, 0, 1, 0, &t::accessConflict, "اشتراک فقط خواندنی است؛ تغییر محلی در بازیابی نگهداری شد"},
        {14, {PreserveLocal, DownloadRemote}, 0, 1, 0, 1, 0, &t::conflict, "هر دو نسخه تغییر کرده بودند؛ نسخه محلی در بازیابی نگهداری شد"},
        {15, {QuarantineLocal}, 0, 0, 1, 0, 0, &t::deletedFromCloud, ""},
        {16, {QuarantineLocal}, 0, 0, 0, 1, 0, &t::deletionConflict, "فایل محلی در پوشه بازیابی نگهداری شد"},
    };
    ASSERT_EQ(fileTable().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const FileRow& row = fileTable()[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.row);
        EXPECT_EQ(row.number, e.row);
        EXPECT_EQ(row.steps, e.steps);
        EXPECT_EQ(row.counters.uploaded, e.up);
        EXPECT_EQ(row.counters.downloaded, e.down);
        EXPECT_EQ(row.counters.deleted, e.del);
        EXPECT_EQ(row.counters.conflicts, e.conf);
        EXPECT_EQ(row.counters.unchanged, e.same);
        EXPECT_EQ(row.state, e.state);
        // The detail is read only when there is a state, so a row without a line is never
        // dereferenced here.
        if (row.state) {
            EXPECT_EQ(*row.detail, e.detail);
        }
    }
}

TEST(FileFacts, ComparesSignaturesEtagsAndTheRemoteSizeAndTime) {
    const LocalEntry local{"a.txt", false, 12, 345};
    RemoteEntry remote{.path = "a.txt", .type = "file", .size_bytes = 12, .mtime_ns = 345, .etag = "e1", .resource_id = {}};
    // The signature text holds kind, size and time: "f:12:345" is a file of 12 bytes with time
    // 345, equal to the local entry above.
    const BaselineEntry base{"f:12:345", "e1", false};

    FileFacts f = fileFacts(&base, &local, &remote, false);
    EXPECT_FALSE(f.localChanged);
    EXPECT_FALSE(f.remoteChanged);
    EXPECT_TRUE(fileFacts(nullptr, &local, &remote, false).initialMatch);
    EXPECT_EQ(remoteSignatureText(remote), "f:12:345");

    remote.mtime_ns = 346;  // one nanosecond apart is no initial match
    remote.etag = "e2";
    f = fileFacts(&base, &local, &remote, true);
    EXPECT_TRUE(f.remoteChanged);
    EXPECT_FALSE(fileFacts(nullptr, &local, &remote, true).initialMatch);
    EXPECT_TRUE(f.readOnly);

    // With time 344 in the baseline and 345 on disk the signatures differ, so the file counts as
    // changed although its size is the same.
    const BaselineEntry older{"f:12:344", "e1", false};
    EXPECT_TRUE(fileFacts(&older, &local, nullptr, false).localChanged);
    // With one side present there is nothing to compare, so all the other facts stay false.
    EXPECT_EQ(fileFacts(nullptr, &local, nullptr, false), (FileFacts{.local = true}));
}

// The two etags differ in bytes but are the same text in Unicode terms. Compared by bytes, this
// locally deleted file would look changed remotely and be restored by row 7 instead of deleted by
// row 6.
TEST(FileFacts, EtagsEqualUnderCanonicalEquivalence) {
    RemoteEntry remote{.path = "a", .type = "file", .etag = "caf\xC3\xA9", .resource_id = {}};      // precomposed é
    const BaselineEntry base{"f:0:0", "cafe\xCC\x81", false};                    // e + combining acute
    EXPECT_FALSE(fileFacts(&base, nullptr, &remote, false).remoteChanged);
}

// Times compare as the scan reads them: a file stamped with the listed time is scanned
// through double seconds, a file this client uploaded is listed with its scanned time.
TEST(FileFacts, TheInitialMatchReadsRemoteTimesAsTheScanDoes) {
    const std::int64_t odd = 1'600'000'000'123'456'789;  // not exact in double seconds
    // Guards the cases below: near 1.6 billion seconds neighbouring doubles lie about 238 ns
    // apart, so this value gets rounded. If it did not, the stamped and uploaded cases would test
    // the same thing.
    ASSERT_NE(asScanned(odd), odd);
    const struct {
        const char* name;
        std::int64_t local, remote;
        bool match;
    } cases[] = {
        {"stamped on download", asScanned(odd), odd, true},
        {"uploaded with the scanned time", asScanned(odd), asScanned(odd), true},
        {"exact small times", 345, 345, true},
        {"one nanosecond apart", 345, 346, false},
        {"a second apart", asScanned(odd), odd + 1'000'000'000, false},
        {"before 1970", asScanned(-odd), -odd, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LocalEntry local{"a.txt", false, 12, c.local};
        const RemoteEntry remote{.path = "a.txt", .type = "file", .size_bytes = 12, .mtime_ns = c.remote, .etag = "e", .resource_id = {}};
        EXPECT_EQ(fileFacts(nullptr, &local, &remote, false).initialMatch, c.match);
        // One byte more must defeat the match even where the times agree.
        const LocalEntry bigger{"a.txt", false, 13, c.local};
        EXPECT_FALSE(fileFacts(nullptr, &bigger, &remote, false).initialMatch);
    }
}

// Both sides differ from the baseline yet agree with each other at size 5 and time 900, so both
// flags are cleared and row 10 applies. One nanosecond of difference sets both again and leads to
// the conflict of row 14.
TEST(FileFacts, BothSidesChangedIntoTheSameFileIsNoChange) {
    const LocalEntry local{"a.txt", false, 5, 900};
    RemoteEntry remote{.path = "a.txt", .type = "file", .size_bytes = 5, .mtime_ns = 900, .etag = "new", .resource_id = {}};
    const BaselineEntry base{"f:3:100", "old", false};
    FileFacts f = fileFacts(&base, &local, &remote, false);
    EXPECT_FALSE(f.localChanged);
    EXPECT_FALSE(f.remoteChanged);
    remote.mtime_ns = 901;
    f = fileFacts(&base, &local, &remote, false);
    EXPECT_TRUE(f.localChanged);
    EXPECT_TRUE(f.remoteChanged);
}

// A baseline whose etag no listing has shown: the remote side is unchanged while it
// lists the size and time of the entry's local signature.
TEST(FileFacts, AnUnknownBaselineEtagComparesTheListedSizeAndTime) {
    const BaselineEntry base{"f:5:900", etagUnknown, false};
    RemoteEntry remote{.path = "a.txt", .type = "file", .size_bytes = 5, .mtime_ns = 900, .etag = "any", .resource_id = {}};
    EXPECT_FALSE(fileFacts(&base, nullptr, &remote, false).remoteChanged);
    remote.size_bytes = 6;
    EXPECT_TRUE(fileFacts(&base, nullptr, &remote, false).remoteChanged);
    // The size is put back first, so the changed type alone has to account for the next result.
    remote.size_bytes = 5;
    remote.type = "folder";
    EXPECT_TRUE(fileFacts(&base, nullptr, &remote, false).remoteChanged);
}

}  // namespace
}  // namespace zelu
