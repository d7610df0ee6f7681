/*
 * Checks the text forms that the sync records write and accept: entry signatures, the manifest's
 * JSON, and the counts and per-file lines of a summary. Manifest records are built in memory,
 * written with toJSON and read back with fromJSON, so one value checks both directions, while
 * hand-written JSON covers input the writer would not produce. Reading is all or nothing: it
 * returns a complete manifest or throws JSONDecodingError. The summary tests work on plain values,
 * where counters and recorded lines are kept apart and have to be updated separately.
 */
#include <gtest/gtest.h>


#include <nlohmann/json.hpp>

#include "service/Errors.h"
#include "sync/manifest/ManifestJSON.h"
#include "sync/records/SyncRecords.h"

using namespace zelu;

// A signature is a kind letter, the size and the time, joined by colons, so a 12-byte file at time
// 345 gives f:12:345. The path takes no part in it.
TEST(LocalEntrySignature, KindSizeAndTime) {
    EXPECT_EQ((LocalEntry{"a", false, 12, 345}).signature(), "f:12:345");
    EXPECT_EQ((LocalEntry{"a", false, 0, 0}).signature(), "f:0:0");
    EXPECT_EQ((LocalEntry{"d", true, 0, -1500}).signature(), "d:0:-1500");
    // Both ends of the 64-bit range must print in full; a narrower or unsigned conversion on the
    // way would change these digits.
    EXPECT_EQ((LocalEntry{"a", false, INT64_MAX, INT64_MIN}).signature(),
              "f:9223372036854775807:-9223372036854775808");
}

TEST(SyncManifestFormat, RoundTripsPathsAndAbsentEtags) {
    SyncManifest m;
    // The three values are the local signature, the remote etag and the directory flag. The path
    // mixes a space with non-ASCII letters, so the key has to survive writing and reading as
    // UTF-8.
    m.entries["Docs/گزارش نهایی.pdf"] = {"f:10:20", "e1", false};
    m.entries["Docs"] = {"d:0:5", "", true};
    m.pendingUploads["Docs/گزارش نهایی.pdf"] = {"u1", "f:10:20", std::nullopt, 4, 3};
    // This etag is present but empty, while the one above is absent. The two are different values
    // and both must survive the round trip.
    m.pendingUploads["b/c.txt"] = {"u2", "f:1:2", std::string(""), 1 << 20, 1};
    std::string text = m.toJSON();
    // The text is compact: no line breaks and no space after a colon. The second search works
    // because none of the paths or values above contains a colon followed by a space.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find(": "), std::string::npos);
    EXPECT_EQ(SyncManifest::fromJSON(text), m);
    // The compact entries write the same bytes.
    BaselineView compact;
    for (const auto& [path, entry] : m.entries) addBaseline(compact, path, entry);
    std::string fromCompact;
    // The writer passes its output to the callback as byte views, so the callback appends each one
    // to rebuild the text.
    writeManifestJSON(compact, m.pendingUploads, [&](std::string_view bytes) { fromCompact.append(bytes); });
    EXPECT_EQ(fromCompact, text);
    // An absent etag is left out, an empty one kept.
    auto doc = nlohmann::json::parse(text);
    // contains would also be true for a member set to null, so this rules out both a null and an
    // empty string.
    EXPECT_FALSE(doc["pendingUploads"]["Docs/گزارش نهایی.pdf"].contains("remoteETag"));
    EXPECT_EQ(doc["pendingUploads"]["b/c.txt"]["remoteETag"], "");
}

// Both members are written even when they hold nothing, because the reader refuses a manifest that
// lacks either one.
TEST(SyncManifestFormat, EmptyManifestIsTwoEmptyObjects) {
    EXPECT_EQ(SyncManifest().toJSON(), R"({"entries":{},"pendingUploads":{}})");
    // Whitespace and the order of the two members make no difference to the reader.
    EXPECT_EQ(SyncManifest::fromJSON(" { \"pendingUploads\" : {} ,\n \"entries\":{} } "), SyncManifest());
}

TEST(SyncManifestFormat, NullOrMissingEtagReadsAbsentAndExtraMembersAreIgnored) {
    // The etag is null in one upload and missing in the other; both read as nullopt. The chunk
    // count 2.0 is accepted as 2 because it has no fractional part, whereas a chunk size of 4.5 is
    // refused further down.
    const char* text = R"({"entries":{"a":{"localSignature":"f:1:1","remoteETag":"x","isDirectory":false,"extra":1}},
        "pendingUploads":{"a":{"uploadID":"u","localSignature":"s","remoteETag":null,"chunkSize":4,"chunkCount":2.0},
                          "b":{"uploadID":"v","localSignature":"s","chunkSize":4,"chunkCount":2}},
        "version":7})";
    SyncManifest m = SyncManifest::fromJSON(text);
    EXPECT_EQ(m.entries.at("a"), (BaselineEntry{"f:1:1", "x", false}));
    EXPECT_EQ(m.pendingUploads.at("a"), (PendingUpload{"u", "s", std::nullopt, 4, 2}));
    EXPECT_EQ(m.pendingUploads.at("b").remoteETag, std::nullopt);
    // Writing the manifest again turns the null into an absent member instead of carrying it
    // through.
    EXPECT_EQ(m.toJSON().find("remoteETag\":null"), std::string::npos);
}

TEST(SyncManifestFormat, NestedUnknownMembersAreSkippedAndRepeatsKeepTheLastValue) {
    // The entries object inside meta must not be taken for the top-level one. The second top-level
    // entries replaces the first as a whole, so "gone" disappears rather than being merged in. The
    // array given first for pendingUploads does no harm because a later object takes its place.
    const char* text = R"({"meta":{"entries":{"x":1},"list":[[{"a":{}}]]},
        "entries":{"gone":{"localSignature":"f:1:1","remoteETag":"x","isDirectory":false}},
        "entries":{"a":{"localSignature":"f:1:1","remoteETag":"x","isDirectory":false,"more":{"deep":[1,{"b":2}]}},
                   "a":{"localSignature":"f:2:2","remoteETag":"y","isDirectory":false}},
        "pendingUploads":[],
        "pendingUploads":{"p":{"uploadID":"u","localSignature":"s","chunkSize":4,"chunkCount":2,"x":[{}]}}})";
    SyncManifest expected;
    expected.entries["a"] = {"f:2:2", "y", false};
    expected.pendingUploads["p"] = {"u", "s", std::nullopt, 4, 2};
    EXPECT_EQ(SyncManifest::fromJSON(text), expected);
    // Out of order, a repeat still keeps the later record.
    const char* unsorted = R"({"pendingUploads":{},"entries":{
        "b":{"localSignature":"f:1:1","remoteETag":"early","isDirectory":false},
        "a":{"localSignature":"d:0:0","remoteETag":"x","isDirectory":true},
        "b":{"localSignature":"f:3:3","remoteETag":"late","isDirectory":false}}})";
    // Here b comes before a and then returns, so the keys are unsorted and the repeat is not next
    // to its first record. The result must still hold "late" for b.
    SyncManifest repeated;
    repeated.entries["a"] = {"d:0:0", "x", true};
    repeated.entries["b"] = {"f:3:3", "late", false};
    EXPECT_EQ(SyncManifest::fromJSON(unsorted), repeated);
    // A later member of the wrong type replaces a good one, and fails.
    EXPECT_THROW(SyncManifest::fromJSON(R"({"entries":{},"pendingUploads":{},"entries":[]})"), JSONDecodingError);
}

TEST(SyncManifestFormat, OneFaultAnywhereRejectsTheWholeFile) {
    // These two fragments are well formed. Joined into a case, they surround its one fault with
    // valid records, which shows that good records do not rescue a bad file.
    const std::string entry = R"("a":{"localSignature":"f:1:1","remoteETag":"x","isDirectory":false})";
    const std::string pending = R"("p":{"uploadID":"u","localSignature":"s","chunkSize":4,"chunkCount":2})";
    // The faults include missing members, wrong types, a fractional chunk size and text after the
    // closing brace. The last two cases sit inside a member that is otherwise ignored: 1e400 is
    // beyond the range of a double, and 60,000 nested arrays must end in a decoding error, not in
    // an exhausted stack.
    const std::string cases[] = {
        "",
        "not json",
        "[]",
        R"({"entries":{}})",
        R"({"pendingUploads":{}})",
        R"({"entries":null,"pendingUploads":{}})",
        R"({"entries":[],"pendingUploads":{}})",
        R"({"entries":{"a":{"localSignature":"f:1:1","isDirectory":false}},"pendingUploads":{}})",
        R"({"entries":{"a":{"localSignature":"f:1:1","remoteETag":null,"isDirectory":false}},"pendingUploads":{}})",
        R"({"entries":{"a":{"localSignature":"f:1:1","remoteETag":"x","isDirectory":0}},"pendingUploads":{}})",
        R"({"entries":{"a":"f:1:1"},"pendingUploads":{}})",
        R"({"entries":{"a":["f:1:1"]},"pendingUploads":{}})",
        R"({"entries":{"a":{"localSignature":{},"remoteETag":"x","isDirectory":false}},"pendingUploads":{}})",
        R"({"entries":{},"pendingUploads":{}} {})",
        "{\"entries\":{" + entry + "},\"pendingUploads\":{\"p\":{\"uploadID\":\"u\",\"localSignature\":\"s\",\"chunkSize\":4}}}",
        "{\"entries\":{" + entry + "},\"pendingUploads\":{\"p\":{\"uploadID\":\"u\",\"localSignature\":\"s\",\"chunkSize\":4.5,\"chunkCount\":1}}}",
        "{\"entries\":{" + entry + "},\"pendingUploads\":{\"p\":{\"uploadID\":\"u\",\"localSignature\":\"s\",\"chunkSize\":\"4\",\"chunkCount\":1}}}",
        "{\"entries\":{" + entry + "},\"pendingUploads\":{\"p\":{\"uploadID\":\"u\",\"localSignature\":\"s\",\"remoteETag\":5,\"chunkSize\":4,\"chunkCount\":1}}}",
        "{\"entries\":{" + entry + "},\"pendingUploads\":{" + pending + "}} trailing",
        "{\"entries\":{" + entry + "},\"pendingUploads\":{},\"extra\":1e400}",
        "{\"entries\":{" + entry + "},\"pendingUploads\":{},\"extra\":" + std::string(60'000, '[') +
            std::string(60'000, ']') + "}",
    };
    // The well-formed neighbour of the cases reads, so each case fails on its own fault.
    EXPECT_NO_THROW(SyncManifest::fromJSON("{\"entries\":{" + entry + "},\"pendingUploads\":{" + pending + "}}"));
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(SyncManifest::fromJSON(text), JSONDecodingError);
    }
}

TEST(SyncSummary, MessageLeavesOutDeletions) {
    SyncSummary summary("Work");
    // The five deletions must not show up, so the message still reports four zeros. Below, the
    // counters get one to four digits, so any two that were swapped would be noticed.
    summary.deleted = 5;
    EXPECT_EQ(summary.message(), "آپلود 0 · دانلود 0 · تعارض 0 · بدون تغییر 0");
    summary.uploaded = 1;
    summary.downloaded = 22;
    summary.conflicts = 333;
    summary.unchanged = 4444;
    EXPECT_EQ(summary.message(), "آپلود 1 · دانلود 22 · تعارض 333 · بدون تغییر 4444");
}

// An id is the scope label, two colons and the path, as in Work::a.txt. record adds a line only;
// the counters stay at zero until the caller changes them.
TEST(SyncSummary, RecordAppendsInOrderWithTheLabelAndLeavesCounters) {
    SyncSummary summary("Work");
    summary.record("a.txt", "آپلود شد", "");
    summary.record("b/c", "تعارض", "جزئیات");
    ASSERT_EQ(summary.fileStatuses.size(), 2u);
    EXPECT_EQ(summary.fileStatuses[0].id(), "Work::a.txt");
    EXPECT_EQ(summary.fileStatuses[1].scopeLabel, "Work");
    EXPECT_EQ(summary.fileStatuses[1].path, "b/c");
    EXPECT_EQ(summary.fileStatuses[1].state, "تعارض");
    EXPECT_EQ(summary.fileStatuses[1].detail, "جزئیات");
    EXPECT_EQ(summary.uploaded + summary.conflicts, 0);
    EXPECT_EQ(SyncSummary().scopeLabel, "My Drive");
}

TEST(SyncSummary, LinesReadBackWholeFromACopyAndKeepTheirOwnTexts) {
    SyncSummary summary("Work");
    summary.record("a.txt", "آپلود شد", "");
    summary.record("a/é.txt", "تعارض", "جزئیات");
    // A line pushed directly keeps its own label, Other, even though the summary's label is Work.
    summary.fileStatuses.push_back({"Other", "b", "آپلود شد", "x", {}});
    // The copy is taken before "later" is recorded, so it must stay at three lines while the
    // original grows to four.
    const SyncSummary copy = summary;
    summary.record("later", "همگام", "");
    ASSERT_EQ(copy.fileStatuses.size(), 3u);
    std::vector<FileSyncStatus> lines(copy.fileStatuses.begin(), copy.fileStatuses.end());
    EXPECT_EQ(lines[0], summary.fileStatuses[0]);
    EXPECT_EQ(lines[1].path, "a/é.txt");
    EXPECT_EQ(lines[1].detail, "جزئیات");
    EXPECT_EQ(lines[2], (FileSyncStatus{"Other", "b", "آپلود شد", "x", {}}));
    EXPECT_EQ(summary.fileStatuses[3].state, "همگام");
}

TEST(FileSyncStatus, SymbolByFirstMatchingWord) {
    // The first state contains both the word that leads to the triangle and the word that leads to
    // the trash symbol; the triangle wins, so the order of the checks matters. An empty state gets
    // the check mark.
    const std::pair<const char*, const char*> cases[] = {
        {"تعارض حذف", "exclamationmark.triangle.fill"}, {"تعارض نوع", "exclamationmark.triangle.fill"},
        {"آپلود شد", "arrow.up.circle.fill"},           {"دانلود شد", "arrow.down.circle.fill"},
        {"دانلود پوشه", "arrow.down.circle.fill"},      {"بازیابی شد", "arrow.down.circle.fill"},
        {"حذف از ابر", "trash.circle.fill"},            {"همگام", "checkmark.circle.fill"},
        {"", "checkmark.circle.fill"},
    };
    for (const auto& [state, symbol] : cases) {
        SCOPED_TRACE(state);
        FileSyncStatus status{"L", "p", state, "", {}};
        EXPECT_EQ(status.symbol(), symbol);
    }
}

TEST(FileSyncStatus, SameIdentityIsNotEquality) {
    SyncSummary summary("L");
    summary.record("p", "همگام", "");
    FileSyncStatus later = summary.fileStatuses[0];
    // The id is built from label and path, so a newer time leaves it unchanged. Equality and the
    // hash do include the time, which makes a later update of the same file a different value.
    later.updatedAt += std::chrono::seconds(1);
    EXPECT_EQ(later.id(), summary.fileStatuses[0].id());
    EXPECT_NE(later, summary.fileStatuses[0]);
    FileSyncStatus copy = summary.fileStatuses[0];
    EXPECT_EQ(std::hash<FileSyncStatus>{}(copy), std::hash<FileSyncStatus>{}(summary.fileStatuses[0]));
    EXPECT_NE(std::hash<FileSyncStatus>{}(later), std::hash<FileSyncStatus>{}(copy));
}
