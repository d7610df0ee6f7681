// The manifest on disk: the whole file, the journal beside it, and how the two meet
// after a crash at any point.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "service/Errors.h"
#include "support/FileState.h"
#include "support/ScratchFolder.h"
#include "sync/manifest/ManifestJSON.h"
#include "sync/manifest/ManifestStore.h"

using namespace zelu;
using zelu::testing::FileState;
using zelu::testing::readFile;
using zelu::testing::stateOf;
using zelu::testing::ScratchFolder;

namespace {

// Brings a manifest into the compact form that manifestChanges compares, by writing it as JSON and
// reading it back.
BaselineView entriesOf(const SyncManifest& manifest) { return readCompactManifest(manifest.toJSON()).entries; }

// Adds raw bytes behind the store's back. The temporary stream closes at the end of the statement,
// so the bytes are in the file before the next load.
void appendBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
}

// Starts each test from one saved manifest with no journal beside it. The stored member keeps the
// same content for building expectations.
class ManifestStoreTest : public ::testing::Test {
protected:
    ManifestStoreTest() : store(folder / "sync-manifest-x.json") {
        stored.entries["a.txt"] = {"f:1:1", "e-a", false};
        stored.entries["Docs"] = {"d:0:5", "e-d", true};
        stored.entries["Docs/گزارش.pdf"] = {"f:2:2", "e-r", false};
        stored.pendingUploads["old.bin"] = {"u-old", "f:9:9", std::string("e-o"), 4, 3};
        store.save(stored);
    }

    // Declared before the store, since members are initialized in this order and the store's path
    // is built from the folder.
    ScratchFolder folder;
    ManifestStore store;
    SyncManifest stored;
};

TEST_F(ManifestStoreTest, RecordsLandInTheJournalLoadMergesThemAndSaveFoldsThemIn) {
    // Taken before the first record, to prove later that records leave the manifest file
    // untouched.
    const FileState atRest = stateOf(store.file());
    const PendingUpload fresh{"u-1", "f:3:3", std::nullopt, 8, 1};
    store.recordPending("new.bin", fresh);
    store.clearPending("old.bin");
    store.recordEntry("a.txt", {"f:1:7", "e-a2", false});
    store.recordEntry("b.txt", {"f:4:4", "e-b", false});
    store.clearEntry("Docs/گزارش.pdf");
    store.recordPending("new.bin", {"u-2", "f:3:3", std::nullopt, 8, 1});  // a later record wins
    // One call can mix both kinds of change: a value sets the entry, nullopt removes it. Removing
    // "Docs" does not by itself remove the report under it, which is cleared by its own record
    // above.
    store.recordEntries({{"c.txt", BaselineEntry{"f:5:5", "e-c", false}}, {"Docs", std::nullopt}});

    SyncManifest expected = stored;
    expected.entries["c.txt"] = {"f:5:5", "e-c", false};
    expected.entries.erase("Docs");
    expected.pendingUploads.erase("old.bin");
    expected.pendingUploads["new.bin"] = {"u-2", "f:3:3", std::nullopt, 8, 1};
    expected.entries["a.txt"] = {"f:1:7", "e-a2", false};
    expected.entries["b.txt"] = {"f:4:4", "e-b", false};
    expected.entries.erase("Docs/گزارش.pdf");

    EXPECT_EQ(stateOf(store.file()), atRest) << "records never rewrite the manifest file";
    EXPECT_TRUE(store.hasJournal());
    LoadedManifest loaded = store.loadWithState();
    // The journal holds records that the file lacks, so the file alone is not the current state.
    EXPECT_FALSE(loaded.fileIsWhole);
    // expanded() is called on an rvalue and may use up the loaded manifest, so its result is kept
    // for both the comparison and the save.
    const SyncManifest merged = std::move(loaded.manifest).expanded();
    EXPECT_EQ(merged, expected);
    // The strict load merges the journal too; it differs in what it does when the file is missing
    // or broken.
    EXPECT_EQ(store.loadStrictly(), expected);

    store.save(merged);
    EXPECT_FALSE(store.hasJournal());
    // After the save the file is byte for byte the manifest's plain JSON, with nothing of the
    // journal left in it.
    EXPECT_EQ(readFile(store.file()), expected.toJSON()) << "at rest the file has the plain format";
    loaded = store.loadWithState();
    EXPECT_TRUE(loaded.fileIsWhole);
    EXPECT_EQ(std::move(loaded.manifest).expanded(), expected);
}

TEST_F(ManifestStoreTest, AJournalWithoutAManifestFileAppliesToTheEmptyManifest) {
    std::filesystem::remove(store.file());
    // The last good copy has to go as well, or the load could take its baseline from there instead
    // of starting empty.
    std::filesystem::remove(store.previousFile());
    store.recordPending("p", {"u", "f:1:1", std::nullopt, 4, 1});
    SyncManifest expected;
    expected.pendingUploads["p"] = {"u", "f:1:1", std::nullopt, 4, 1};
    EXPECT_EQ(store.load(), expected);
    // The strict load does not take a missing file for an empty manifest, even though the journal
    // has a record to apply.
    EXPECT_THROW(store.loadStrictly(), std::filesystem::filesystem_error);
}

TEST_F(ManifestStoreTest, AJournalLeftBehindByAnInterruptedSaveIsIgnored) {
    store.recordEntry("a.txt", {"f:1:7", "stale", false});
    // This journal's header names the file as it was before the save below, so it no longer
    // matches once that file is replaced.
    const std::string leftover = readFile(store.journalFile());
    SyncManifest next = stored;
    next.entries["a.txt"] = {"f:1:8", "newer", false};
    store.save(next);
    // As if the save had stopped between replacing the file and removing the journal.
    std::ofstream(store.journalFile(), std::ios::binary) << leftover;
    // Applying the leftover would turn a.txt back to "stale"; the result has to be exactly what
    // was saved.
    EXPECT_EQ(store.load(), next);
    // A journal that belongs to another file does not count as pending changes, so the file is
    // still whole.
    EXPECT_TRUE(store.loadWithState().fileIsWhole);

    // The next record starts a journal of its own for the new file.
    store.clearEntry("b.txt");
    // If this were appended to the leftover, the new record would be ignored along with it, or the
    // stale one would come back. Clearing b.txt just before changes nothing in the result, as the
    // baseline has no such entry.
    store.recordEntry("c.txt", {"f:5:5", "e-c", false});
    SyncManifest expected = next;
    expected.entries["c.txt"] = {"f:5:5", "e-c", false};
    EXPECT_EQ(store.load(), expected);
}

TEST_F(ManifestStoreTest, UnreadableRecordsAreSkippedAndACutLastLineSwallowsNoLaterRecord) {
    // A genuine record comes first so that the journal has a valid header. Otherwise the lines
    // below would be ignored with the whole journal and not one by one.
    store.recordEntry("a.txt", {"f:1:7", "e-a2", false});
    appendBytes(store.journalFile(), "{\"map\":\"entries\",\"path\":\"x\",\"record\":7}\n");  // wrong record type
    appendBytes(store.journalFile(), "not json\n");
    // The length is given because a string built from the literal alone would end at its first
    // zero byte.
    appendBytes(store.journalFile(), std::string("\0\0\0\n", 4));  // zeros a lost write can leave
    appendBytes(store.journalFile(), "{\"map\":\"other\",\"path\":\"x\",\"record\":null}\n");
    // Written after four bad lines and still expected in the load: a line that does not read is
    // skipped and does not end the journal.
    store.recordEntry("b.txt", {"f:4:4", "e-b", false});
    appendBytes(store.journalFile(), R"({"map":"entries","path":"a.txt","record":{"localSignature")");  // cut short

    SyncManifest expected = stored;
    expected.entries["a.txt"] = {"f:1:7", "e-a2", false};
    expected.entries["b.txt"] = {"f:4:4", "e-b", false};
    EXPECT_EQ(store.load(), expected);

    // The cut line has no newline. Appended directly to it, this record would become part of an
    // unreadable line and be lost, so it has to start on a line of its own.
    store.recordEntry("c.txt", {"f:5:5", "e-c", false});
    expected.entries["c.txt"] = {"f:5:5", "e-c", false};
    EXPECT_EQ(store.load(), expected);
}

TEST_F(ManifestStoreTest, AJournalWhoseHeaderDoesNotReadIsIgnored) {
    // With the empty header, the "z" record stands where the header should be. The third header is
    // well formed but describes another file, and the fourth, cut before its newline, runs into
    // the "z" line.
    for (const std::string& header : {std::string(""), std::string("garbage\n"),
                                     std::string(R"({"journalOf":{"device":1,"inode":2,"size":3,"mtimeNs":4}})") + "\n",
                                     std::string(R"({"journalOf":{"device":1,"inode":2)")}) {
        SCOPED_TRACE(header);
        // The "a.txt" line is intact in all four cases and would remove that entry if the journal
        // were applied, so the comparison with stored would notice it.
        std::ofstream(store.journalFile(), std::ios::binary)
            << header << R"({"map":"entries","path":"z","record":null})" << "\n"
            << R"({"map":"entries","path":"a.txt","record":null})" << "\n";
        EXPECT_EQ(store.load(), stored);
    }
}

TEST_F(ManifestStoreTest, ABrokenManifestFileLoadsTheLastGoodOneButFailsTheStrictLoad) {
    // The closing brace is missing, as in a file cut short. The load falls back on the last good
    // copy, which exists after a single save.
    std::ofstream(store.file(), std::ios::binary) << R"({"entries":{})";
    EXPECT_EQ(store.load(), stored);
    EXPECT_FALSE(store.loadWithState().fileIsWhole);
    EXPECT_THROW(store.loadStrictly(), JSONDecodingError);
    // Without the copy there is no baseline at all. The load still returns an empty manifest, and
    // the source tells this loss apart from a manifest that really is empty.
    std::filesystem::remove(store.previousFile());
    EXPECT_EQ(store.load(), SyncManifest());
    EXPECT_EQ(store.loadWithState().source, ManifestSource::Lost);
}

// The file is damaged in place (its size and time as the journal knows them): the
// baseline comes from the last good one, or is lost without it, but the upload the
// journal recorded is still known either way, so it is resumed or aborted instead of
// left open on the service.
TEST_F(ManifestStoreTest, AManifestFileThatDoesNotReadKeepsTheJournalsPendingUploads) {
    const PendingUpload fresh{"u-1", "f:3:3", std::nullopt, 8, 1};
    store.recordPending("new.bin", fresh);
    store.recordEntry("b.txt", {"f:4:4", "e-b", false});
    // The journal is tied to the file by device, inode, size and modification time. These are kept
    // through the damage, so that the journal still counts as this file's.
    struct stat before {};
    ASSERT_EQ(::stat(store.file().c_str(), &before), 0);
    std::string damaged = readFile(store.file());
    // Replaces the opening brace: the JSON no longer reads, but the length stays the same. Writing
    // through the existing path keeps the inode too.
    damaged[0] = 'x';
    std::ofstream(store.file(), std::ios::binary) << damaged;
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    // Puts the old times back with nanosecond precision; the rewrite changed the modification
    // time, and with it the journal would no longer match.
    ASSERT_EQ(::utimensat(AT_FDCWD, store.file().c_str(), times, 0), 0);

    // The order matters: the second round deletes the last good copy, and nothing brings it back.
    for (const bool lastGoodKept : {true, false}) {
        SCOPED_TRACE(lastGoodKept ? "the last good one kept" : "no last good one");
        if (!lastGoodKept) std::filesystem::remove(store.previousFile());
        LoadedManifest loaded = store.loadWithState();
        EXPECT_FALSE(loaded.fileIsWhole);
        // In the first round old.bin comes along from the last good copy; in the second new.bin is
        // the only upload left. The journal's b.txt record is dropped in both, since the baseline
        // it was made for cannot be read.
        SyncManifest expected = lastGoodKept ? stored : SyncManifest();
        expected.pendingUploads["new.bin"] = fresh;  // not the journal's baseline record, nor what the file held
        EXPECT_EQ(std::move(loaded.manifest).expanded(), expected);
    }
    EXPECT_THROW(store.loadStrictly(), JSONDecodingError);
}

// The file is decoded as it is read, a block at a time: records cut by a block's end,
// and a break in the JSON past the first block, behave as in a short file.
TEST_F(ManifestStoreTest, AFileLongerThanOneReadBlockLoadsWholeOrNotAtAll) {
    SyncManifest large = stored;
    for (int i = 0; i < 5000; ++i) large.entries["folder/file-" + std::to_string(i) + ".dat"] = {"f:1:1", "e", false};
    store.save(large);
    // Guards the premise of the test: if the format grew more compact, the file might fit in one
    // block and the checks would prove nothing about block ends.
    ASSERT_GT(std::filesystem::file_size(store.file()), 200'000u);
    EXPECT_EQ(store.loadStrictly(), large);

    const std::string text = large.toJSON();
    // The break comes at the very last byte, after every entry has been decoded. What was read
    // until then must be thrown away, not returned as a partial manifest.
    std::ofstream(store.file(), std::ios::binary) << text.substr(0, text.size() - 1);  // the last brace is missing
    // The last good copy holds the state saved before the large one, so none of the 5,000 entries
    // may appear.
    EXPECT_EQ(store.load(), stored) << "the last good one";
    EXPECT_THROW(store.loadStrictly(), JSONDecodingError);
}

TEST(ManifestChangesTest, NameWhatTurnsOneManifestIntoTheOther) {
    SyncManifest from, to;
    // Between the two sides "a" stays the same, "b" changes, "c" disappears and "d" is new; the
    // expected list leaves out "a" and gives "c" as nullopt.
    from.entries = {{"a", {"f:1:1", "e1", false}}, {"b", {"f:1:1", "e1", false}}, {"c", {"d:0:1", "e1", true}}};
    to.entries = {{"a", {"f:1:1", "e1", false}}, {"b", {"f:2:2", "e2", false}}, {"d", {"f:1:1", "e1", false}}};
    from.pendingUploads = {{"p", {"u-p", "f:1:1", std::nullopt, 4, 1}}, {"q", {"u-q", "f:1:1", std::nullopt, 4, 1}}};
    to.pendingUploads = {{"q", {"u-q", "f:1:1", std::nullopt, 4, 1}}, {"r", {"u-r", "f:2:2", std::nullopt, 4, 1}}};
    const ManifestChanges c = manifestChanges(entriesOf(from), entriesOf(to), from.pendingUploads, to.pendingUploads);
    using Entry = std::optional<BaselineEntry>;
    using Pending = std::optional<PendingUpload>;
    EXPECT_EQ(c.entries, (std::vector<std::pair<std::string, Entry>>{
                             {"b", to.entries.at("b")}, {"c", std::nullopt}, {"d", to.entries.at("d")}}));
    // Pending uploads follow another rule than entries: "q" is equal on both sides and is named
    // all the same, while "p", gone from the new side, becomes a removal.
    EXPECT_EQ(c.pendingUploads, (std::vector<std::pair<std::string, Pending>>{
                                    {"p", std::nullopt}, {"q", to.pendingUploads.at("q")}, {"r", to.pendingUploads.at("r")}}));
    EXPECT_TRUE(manifestChanges(entriesOf(to), entriesOf(to), {}, {}).empty());
}

// A close's few changes: appended to the journal while it stays within an eighth of the
// file, refused with nothing written past that, so the caller saves whole.
TEST_F(ManifestStoreTest, ChangesGoToTheJournalOnlyWhileItStaysWithinItsShareOfTheFile) {
    SyncManifest large = stored;
    // Makes the file large enough for the five changes below to fit in an eighth of it; the
    // fixture's three entries alone would leave the journal very little room.
    for (int i = 0; i < 200; ++i) large.entries["folder/file-" + std::to_string(i) + ".dat"] = {"f:1:1", "e", false};
    store.save(large);
    const FileState atRest = stateOf(store.file());
    ASSERT_TRUE(store.loadWithState().extendable);

    SyncManifest next = large;
    next.entries["a.txt"] = {"f:1:7", "e-a2", false};
    next.entries.erase("folder/file-7.dat");
    next.entries["new.txt"] = {"f:3:3", "e-n", false};
    next.pendingUploads.erase("old.bin");
    next.pendingUploads["new.bin"] = {"u-1", "f:3:3", std::nullopt, 8, 1};
    // Two entries set, one removed, one upload dropped and one added: both maps and both kinds of
    // change pass through the journal in one call.
    EXPECT_TRUE(store.recordChangesWithin(
        manifestChanges(entriesOf(large), entriesOf(next), large.pendingUploads, next.pendingUploads)));
    EXPECT_EQ(stateOf(store.file()), atRest);
    LoadedManifest loaded = store.loadWithState();
    EXPECT_FALSE(loaded.fileIsWhole);
    // The two flags are independent: the file is not whole while the journal has records, yet more
    // can be added because both were read completely.
    EXPECT_TRUE(loaded.extendable);
    EXPECT_EQ(std::move(loaded.manifest).expanded(), next);
    EXPECT_TRUE(store.journalWithinShare());

    SyncManifest many = next;
    // Changes file-10 to file-109, about half of all entries, so their records take far more than
    // an eighth of the file.
    for (int i = 0; i < 100; ++i) many.entries["folder/file-" + std::to_string(i + 10) + ".dat"] = {"f:2:2", "x", false};
    // Kept as text, because equal loads alone would not show that some bytes had been added and
    // then skipped.
    const std::string journal = readFile(store.journalFile());
    EXPECT_FALSE(store.recordChangesWithin(manifestChanges(entriesOf(next), entriesOf(many), {}, {})));
    EXPECT_EQ(readFile(store.journalFile()), journal) << "a refused change writes nothing";
    EXPECT_EQ(store.load(), next);

    // Single records are not held to the share: they are appended even past it, so the caller has
    // to ask journalWithinShare whether to save whole.
    for (int i = 0; i < 100; ++i) store.recordEntry("x-" + std::to_string(i), {"f:2:2", "x", false});
    EXPECT_FALSE(store.journalWithinShare());
    // Saves the manifest it is given and does not merge the journal itself, so the "x-" records
    // just written are gone with the journal.
    store.save(many);
    EXPECT_TRUE(store.journalWithinShare()) << "the whole file folds the journal in";
    EXPECT_FALSE(store.hasJournal());
}

// Records may extend a load only when it read the file and all of its journal.
TEST_F(ManifestStoreTest, OnlyALoadOfTheFileAndItsWholeJournalIsExtendable) {
    // A journal of another file is ignored without losing anything, so the load stays extendable.
    // One that cannot be read may hold records the load has missed, and a broken or missing file
    // leaves no baseline to extend.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool extendable;
    } cases[] = {
        {"no journal", [] {}, true},
        {"a journal", [this] { store.recordEntry("a.txt", {"f:1:7", "e-a2", false}); }, true},
        {"a journal of another file", [this] { std::ofstream(store.journalFile()) << "garbage\n"; }, true},
        {"a journal that cannot be read", [this] { std::filesystem::create_directory(store.journalFile()); }, false},
        {"a broken file", [this] { std::ofstream(store.file(), std::ios::binary) << "{"; }, false},
        {"no file", [this] { std::filesystem::remove(store.file()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.save(stored);
        // The case before may have left a file or a directory at this path; remove_all clears
        // either and accepts that nothing is there.
        std::filesystem::remove_all(store.journalFile());
        c.arrange();
        EXPECT_EQ(store.loadWithState().extendable, c.extendable);
    }
    store.save(stored);
    // A directory in the journal's place exists but cannot be read as a file, whatever permissions
    // the test runs with.
    std::filesystem::create_directory(store.journalFile());
    EXPECT_EQ(store.load(), stored) << "a journal that cannot be read leaves the file's baseline";
    std::filesystem::remove(store.journalFile());
}

}  // namespace
