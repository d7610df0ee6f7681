// What a binding keeps beside its manifest: the state file (read tolerant of damage,
// section by section), the lock that keeps two programs' passes of one binding apart,
// and the last good manifest a damaged one falls back to.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "support/ScratchFolder.h"
#include "sync/local/AtomicFile.h"
#include "sync/manifest/BindingLock.h"
#include "sync/manifest/BindingState.h"
#include "sync/manifest/ManifestStore.h"
#include "sync/records/SyncErrors.h"

using namespace zelu;
using zelu::testing::ScratchFolder;
using zelu::testing::readFile;

namespace {

// Gives bare file names, hidden files included, without going into subfolders. A set is used
// because directory order is unspecified.
std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder)) names.insert(item.path().filename());
    return names;
}

// The confirmed inode is 2^64 - 1, the largest unsigned 64-bit value, so a round trip through a
// signed number or a double would change it. One held path has non-ASCII letters and a folder
// part, to check that the JSON text keeps both.
BindingSyncState sampleState() {
    BindingSyncState state;
    state.root = FolderIdentity{2049, 1234};
    state.confirmedRoot = FolderIdentity{2050, 18446744073709551615ull};
    state.heldDeletions = {{"a.txt", "b/گزارش.pdf"}, true};
    return state;
}

}  // namespace

TEST(BindingSyncState, SectionsRoundTripAndUnknownOnesAreKept) {
    BindingSyncState state = sampleState();
    // A section under a name with no field of its own in the state. It has to come back through
    // otherSections, or an update by this program would erase it.
    state.otherSections = {{"retryDelays", {{"x.txt", 60}}}};
    const BindingSyncState back = bindingStateFromJSON(bindingStateJSON(state));
    EXPECT_FALSE(back.damaged);
    EXPECT_EQ(back.root, state.root);
    EXPECT_EQ(back.confirmedRoot, state.confirmedRoot);
    EXPECT_EQ(back.heldDeletions, state.heldDeletions);
    EXPECT_EQ(back.otherSections, state.otherSections) << "a newer program's section survives an older one";
    // A section with nothing recorded is left out rather than written empty, so the default state
    // has no keys at all.
    EXPECT_EQ(bindingStateJSON(BindingSyncState()), "{}");
    // The state file stands beside its manifest, with ".state.json" in place of the final ".json".
    EXPECT_EQ(stateFileOf("/d/sync-manifest-abc.json"), "/d/sync-manifest-abc.state.json");
}

// Each section is judged by itself: a bad value drops its own section and raises the damaged flag,
// while a sound neighbour is still read. Only text that is not a JSON object costs everything.
TEST(BindingSyncState, DamageCostsOnlyTheSectionsItTouches) {
    struct Case {
        const char* name;
        std::string text;
        bool damaged;
        bool keepsRoot;
        bool keepsHeld;
    };
    // A sound section joined to the broken roots below, so that its survival can be seen.
    const std::string held = R"("heldDeletions":{"paths":["a"],"allowed":false})";
    // The three flags are damaged, keepsRoot and keepsHeld. For "a negative inode" they are true,
    // false, true: damage is reported, the root is dropped and the held deletions stay.
    const Case cases[] = {
        {"whole", R"({"root":{"device":1,"inode":2},)" + held + "}", false, true, true},
        {"not JSON", "{\"root\":{\"dev", true, false, false},
        {"not an object", "[1,2]", true, false, false},
        {"empty file", "", true, false, false},
        {"a negative inode", R"({"root":{"device":1,"inode":-2},)" + held + "}", true, false, true},
        {"an inode as text", R"({"root":{"device":1,"inode":"2"},)" + held + "}", true, false, true},
        {"paths not a list", R"({"root":{"device":1,"inode":2},"heldDeletions":{"paths":"a","allowed":false}})", true,
         true, false},
        {"a path not a text", R"({"root":{"device":1,"inode":2},"heldDeletions":{"paths":[3],"allowed":false}})", true,
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BindingSyncState state = bindingStateFromJSON(c.text);
        EXPECT_EQ(state.damaged, c.damaged);
        EXPECT_EQ(state.root.has_value(), c.keepsRoot);
        EXPECT_EQ(!state.heldDeletions.empty(), c.keepsHeld);
    }
}

TEST(BindingSyncState, UpdatesAreAtomicWritesThatKeepWhatTheyDoNotChange) {
    ScratchFolder folder;
    BindingStateFile file(folder / "sync-manifest-x.state.json");
    EXPECT_EQ(file.load().root, std::nullopt) << "no file: nothing recorded";
    file.update([](BindingSyncState& s) { s.root = FolderIdentity{7, 8}; });
    // This update touches another section than the one before. Both being there at the next load
    // shows that an update starts from what the file holds, not from an empty state.
    file.update([](BindingSyncState& s) { s.heldDeletions.paths = {"gone.txt"}; });
    const BindingSyncState state = file.load();
    EXPECT_EQ(state.root, (FolderIdentity{7, 8}));
    EXPECT_EQ(state.heldDeletions.paths, std::set<std::string>{"gone.txt"});

    // A temporary file left by a write that was killed goes with the next write; an
    // update that changes nothing writes nothing.
    const std::string leftover = ".sync-manifest-x.state.json.tmp-abcdefghijkl";
    // A leftover has a leading dot, the state file's name, ".tmp-" and twelve characters. The file
    // written next lacks the dot, so the cleanup must leave it alone.
    folder.write(leftover, "half");
    folder.write("sync-manifest-x.state.json.tmp-kept", "not ours");
    // The time is taken after the earlier updates, so an equal time after the empty update shows
    // that the file was not rewritten.
    const auto before = std::filesystem::last_write_time(file.file());
    file.update([](BindingSyncState&) {});
    EXPECT_EQ(std::filesystem::last_write_time(file.file()), before);
    // The held deletions still contain gone.txt, so clearing them is a real change. It forces a
    // write, and with it the cleanup of the leftover.
    file.update([](BindingSyncState& s) { s.heldDeletions = {}; });
    // The lock file stays in the folder between updates, so it belongs in the expected names.
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"sync-manifest-x.state.json",
                                                              "sync-manifest-x.state.json.lock",
                                                              "sync-manifest-x.state.json.tmp-kept"}));

    // A damaged file reads as empty and is written whole by the next update.
    std::ofstream(file.file()) << "{garbage";
    EXPECT_TRUE(file.load().damaged);
    file.update([](BindingSyncState& s) { s.root = FolderIdentity{1, 2}; });
    // The whole text is compared: nothing of the garbage remains, and the damaged flag is not
    // itself written to the file.
    EXPECT_EQ(readFile(file.file()), R"({"root":{"device":1,"inode":2}})");
}

TEST(BindingLock, ASecondHolderIsRefusedAtOnceAndTheLockDiesWithItsHolder) {
    ScratchFolder folder;
    const std::filesystem::path manifest = folder / "sync-manifest-x.json";
    {
        // The lock is held by this object until the block ends. The take that follows must throw
        // instead of waiting, or the test would hang here.
        BindingLock first = BindingLock::take(manifest);
        EXPECT_THROW(BindingLock::take(manifest), BindingBusyError) << "even within one program";
    }
    EXPECT_NO_THROW(BindingLock::take(manifest)) << "released with its holder";

    // Another process holds it, then is killed: the lock goes with it.
    int ready[2];
    // The child sends one byte once it has the lock. Without that signal the parent could try
    // first and take the lock itself.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child keeps the lock while paused until it is killed, so no destructor releases it. Its
    // other way out is _exit, which keeps it from running the parent's cleanup or the remaining
    // tests.
    if (child == 0) {
        try {
            BindingLock held = BindingLock::take(manifest);
            (void)!::write(ready[1], "y", 1);
            ::pause();
        } catch (...) {
            (void)!::write(ready[1], "n", 1);
        }
        ::_exit(0);
    }
    char answer = 0;
    // Blocks until the child has answered: 'y' means that it holds the lock, 'n' that taking it
    // threw.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    try {
        BindingLock::take(manifest);
        ADD_FAILURE() << "taken while another process holds it";
    } catch (const BindingBusyError& e) {
        // A lock held by another process is told in the same words as a default-made error.
        EXPECT_EQ(e.message(), BindingBusyError().message());
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child has been waited for by now, so it is surely gone and this take cannot race with
    // its end.
    EXPECT_NO_THROW(BindingLock::take(manifest));
    ::close(ready[0]);
    ::close(ready[1]);
}

// A damaged manifest falls back to the one its last whole write replaced, and says so.
TEST(ManifestFallback, ADamagedOrMissingFileLoadsTheLastGoodOne) {
    ScratchFolder folder;
    ManifestStore store(folder / "sync-manifest-x.json");
    // In an empty folder the source is None, which is told apart from Lost, where files exist but
    // none can be read.
    EXPECT_EQ(store.loadWithState().source, ManifestSource::None);
    SyncManifest older, newer;
    // The two manifests differ only in b.txt, which shows at once which of them was loaded.
    older.entries["a.txt"] = {"f:1:1", "e1", false};
    newer.entries["a.txt"] = {"f:1:1", "e1", false};
    newer.entries["b.txt"] = {"f:2:2", "e2", false};
    store.save(older);
    store.save(newer);
    EXPECT_EQ(store.loadWithState().source, ManifestSource::File);
    EXPECT_EQ(store.load(), newer);

    struct Case {
        const char* name;
        std::function<void()> damage;
        ManifestSource source;
        SyncManifest loads;
    };
    const Case cases[] = {
        {"cut short", [&] { std::filesystem::resize_file(store.file(), 10); }, ManifestSource::Previous, older},
        {"garbage", [&] { std::ofstream(store.file()) << "\x01\x02"; }, ManifestSource::Previous, older},
        {"deleted", [&] { std::filesystem::remove(store.file()); }, ManifestSource::Previous, older},
        {"both damaged",
         [&] {
             std::ofstream(store.file()) << "{";
             std::ofstream(store.previousFile()) << "{";
         },
         ManifestSource::Lost, SyncManifest()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Saving both again resets each round: the file holds newer and the previous copy holds
        // older, whatever the last case damaged.
        store.save(older);
        store.save(newer);
        c.damage();
        LoadedManifest loaded = store.loadWithState();
        EXPECT_EQ(loaded.source, c.source);
        // Stays false even when the previous copy loads well, so a caller can tell a fallback from
        // a normal load.
        EXPECT_FALSE(loaded.fileIsWhole);
        EXPECT_EQ(std::move(loaded.manifest).expanded(), c.loads);
    }
}

TEST(ManifestFallback, ADamagedFileIsNeverKeptAsTheLastGoodOneAndLeftoverTemporariesGo) {
    ScratchFolder folder;
    ManifestStore store(folder / "sync-manifest-x.json");
    SyncManifest good;
    good.entries["a.txt"] = {"f:1:1", "e1", false};
    // The first save has nothing to replace. The second one moves a whole manifest into the
    // previous place, which the fallback below needs.
    store.save(good);
    store.save(good);
    std::ofstream(store.file()) << "{";
    ASSERT_EQ(store.loadWithState().source, ManifestSource::Previous);
    SyncManifest next = good;
    next.entries["c.txt"] = {"f:3:3", "e3", false};
    // Two kinds of leftover, one from a manifest save and one from a journal start. The next save
    // has to clear both.
    folder.write(".sync-manifest-x.json.tmp-0123456789ab", "left by a killed save");
    folder.write(".sync-manifest-x.json.journal.tmp-0123456789ab", "left by a killed journal start");
    store.save(next);
    // A new store object is used, so the answer comes from the disk and not from anything the
    // first store remembers.
    EXPECT_EQ(ManifestStore(store.file()).load(), next);
    std::filesystem::remove(store.file());
    // If the save had moved the damaged "{" into the previous place, nothing readable would be
    // left once the main file is removed.
    EXPECT_EQ(store.load(), good) << "the damaged file did not take the last good one's place";
    // Only the previous copy is left: the test removed the main file, and both temporaries are
    // gone.
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"sync-manifest-x.json.prev"}));
}
