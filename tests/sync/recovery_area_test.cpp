/*
 * Checks how the sync engine sets local items aside under .zelu-conflicts in a scratch root.
 * preserveLocal copies an item and leaves the original, quarantineLocal moves it, and conflictURL
 * makes the folder and offers a free name without taking it. The item's path is mirrored below a
 * folder named for the reason, and its name is stamped with the clock second. Tests that predict a
 * name go through withinOneSecond, which may run their action more than once, so the action has to
 * stand being repeated.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "support/ScratchFolder.h"
#include "sync/SyncEngine.h"
#include "sync/local/LocalScan.h"
#include "sync/local/RecoveryArea.h"
#include "sync/records/SyncErrors.h"

using namespace zelu;
using zelu::testing::IsolatedDataHome;
using zelu::testing::readFile;
using zelu::testing::ScratchFolder;
namespace fs = std::filesystem;

namespace {

// The engine is built from root's path, so root must stay declared above it. No service is set up:
// the tests use just the engine's local operations.
class RecoveryArea : public ::testing::Test {
protected:
    IsolatedDataHome home;
    ScratchFolder root;
    SyncEngine engine{DesktopAPI("https://127.0.0.1:9/"), root.path()};

    // Runs `keep` until it ran within one clock second, so the stamp is known.
    template <class Keep>
    std::string withinOneSecond(Keep keep) {
        // Equal stamps before and after mean the action ran within that second. If the clock
        // ticked over, it runs again with the first run's files still in place.
        while (true) {
            std::string before = conflictStamp(std::chrono::system_clock::now());
            keep();
            if (conflictStamp(std::chrono::system_clock::now()) == before) return before;
        }
    }

    // A missing folder gives an empty list. The iterator does not follow links to folders, so a
    // link shows up as one item, and sorting removes the unspecified order of directory entries.
    std::vector<std::string> everything(const fs::path& folder) {
        std::vector<std::string> result;
        if (!fs::exists(folder)) return result;
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
            result.push_back(it->path().lexically_relative(folder).string());
        std::sort(result.begin(), result.end());
        return result;
    }
};

}  // namespace

TEST(RecoveryNames, StampAndNameSplitting) {
    using namespace std::chrono;
    // The 999 milliseconds show that the stamp is cut to the second, not rounded up to 54.
    auto time = sys_days{year{2025} / 3 / 14} + hours{9} + minutes{26} + seconds{53} + milliseconds{999};
    const std::string stamp = conflictStamp(time);
    EXPECT_EQ(stamp, "2025-03-14T09-26-53Z");
    // The stamp goes before the last dot, unless that dot is the first or the last character: .env
    // and notes. are taken as having no extension.
    const std::pair<const char*, const char*> cases[] = {
        {"report.final.pdf", "report.final (ZELU conflict 2025-03-14T09-26-53Z).pdf"},
        {"Makefile", "Makefile (ZELU conflict 2025-03-14T09-26-53Z)"},
        {"Photos", "Photos (ZELU conflict 2025-03-14T09-26-53Z)"},
        {".env", ".env (ZELU conflict 2025-03-14T09-26-53Z)"},
        {"archive.tar.gz", "archive.tar (ZELU conflict 2025-03-14T09-26-53Z).gz"},
        {".config.json", ".config (ZELU conflict 2025-03-14T09-26-53Z).json"},
        {"notes.", "notes. (ZELU conflict 2025-03-14T09-26-53Z)"},
        {"گزارش.docx", "گزارش (ZELU conflict 2025-03-14T09-26-53Z).docx"},
    };
    for (const auto& [name, stamped] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(stampedName(name, stamp), stamped);
    }
}

TEST_F(RecoveryArea, ConflictURLMirrorsTheTreeAndMakesItsFolder) {
    fs::path url;
    std::string stamp = withinOneSecond([&] { url = engine.conflictURL("Docs/Q1/report.pdf", "local-conflicts"); });
    EXPECT_EQ(url, root / (".zelu-conflicts/local-conflicts/Docs/Q1/report (ZELU conflict " + stamp + ").pdf"));
    EXPECT_TRUE(fs::is_directory(url.parent_path()));
    EXPECT_FALSE(fs::exists(url));
    stamp = withinOneSecond([&] { url = engine.conflictURL("top.txt", "type-conflicts"); });
    EXPECT_EQ(url, root / (".zelu-conflicts/type-conflicts/top (ZELU conflict " + stamp + ").txt"));
}

TEST_F(RecoveryArea, PreserveCopiesAFileAndKeepsTheOriginal) {
    root.write("Docs/a.txt", "content");
    std::string stamp = withinOneSecond([&] { engine.preserveLocal("Docs/a.txt", "local-conflicts"); });
    EXPECT_EQ(readFile(root / ("Docs/a.txt")), "content");
    EXPECT_EQ(readFile(root / (".zelu-conflicts/local-conflicts/Docs/a (ZELU conflict " + stamp + ").txt")), "content");
    EXPECT_EQ(fs::last_write_time(root / "Docs/a.txt"),
              fs::last_write_time(root / (".zelu-conflicts/local-conflicts/Docs/a (ZELU conflict " + stamp + ").txt")));
}

TEST_F(RecoveryArea, PreserveCopiesAFolderWithLinksAsLinks) {
    ScratchFolder outside;
    outside.write("secret.txt", "outside");
    root.write("Photos/a.jpg", "a");
    root.write("Photos/trip/b.jpg", "b");
    fs::create_symlink(outside / "secret.txt", root / "Photos/link");
    std::string stamp = withinOneSecond([&] { engine.preserveLocal("Photos", "type-conflicts"); });
    fs::path copy = root / (".zelu-conflicts/type-conflicts/Photos (ZELU conflict " + stamp + ")");
    EXPECT_EQ(everything(copy), (std::vector<std::string>{"a.jpg", "link", "trip", "trip/b.jpg"}));
    EXPECT_TRUE(fs::is_symlink(copy / "link"));
    // The link target is kept as written and its content is not read into the copy; following it
    // would bring in a file from outside the root.
    EXPECT_EQ(fs::read_symlink(copy / "link"), outside / "secret.txt");
    EXPECT_EQ(readFile(copy / "trip/b.jpg"), "b");
    EXPECT_EQ(everything(root / "Photos"), (std::vector<std::string>{"a.jpg", "link", "trip", "trip/b.jpg"}));
}

TEST_F(RecoveryArea, QuarantineMovesTheSubtreeOutOfTheScan) {
    root.write("Old/x/y.txt", "y");
    root.write("keep.txt", "k");
    std::string stamp = withinOneSecond([&] { engine.quarantineLocal("Old"); });
    EXPECT_FALSE(fs::exists(root / "Old"));
    EXPECT_EQ(readFile(root / (".zelu-conflicts/remote-deleted/Old (ZELU conflict " + stamp + ")/x/y.txt")), "y");
    LocalSnapshot snapshot = engine.localSnapshot();
    // A size of 1 shows that the scan passes over the recovery area; otherwise the moved file
    // would appear as new local content.
    EXPECT_EQ(snapshot.size(), 1u);
    EXPECT_TRUE(snapshot.count("keep.txt"));
}

TEST_F(RecoveryArea, CopiesOfOnePathWithinOneSecondTakeACounter) {
    std::string stamp = withinOneSecond([&] {
        // A repeated run would find the earlier copies and number on from 4, so each attempt
        // starts with an empty area.
        fs::remove_all(root / ".zelu-conflicts");
        for (const char* version : {"first", "second", "third"}) {
            root.write("d/a.txt", version);
            engine.preserveLocal("d/a.txt", "local-conflicts");
        }
        // This goes to remote-deleted, where the name is still free, so it takes no counter
        // although three copies bear the same stamp.
        engine.quarantineLocal("d/a.txt");
    });
    const fs::path kept = root / ".zelu-conflicts/local-conflicts/d";
    EXPECT_EQ(readFile(kept / ("a (ZELU conflict " + stamp + ").txt")), "first");
    EXPECT_EQ(readFile(kept / ("a (ZELU conflict " + stamp + " 2).txt")), "second");
    EXPECT_EQ(readFile(kept / ("a (ZELU conflict " + stamp + " 3).txt")), "third");
    EXPECT_EQ(everything(kept).size(), 3u);
    EXPECT_EQ(readFile(root / (".zelu-conflicts/remote-deleted/d/a (ZELU conflict " + stamp + ").txt")), "third");
    EXPECT_FALSE(fs::exists(root / "d/a.txt"));
}

TEST_F(RecoveryArea, ANameTakenByAnotherItemIsNeverReplaced) {
    root.write("f.txt", "mine");
    fs::path taken;
    std::string stamp = withinOneSecond([&] {
        fs::remove_all(root / ".zelu-conflicts");
        root.write("f.txt", "mine");
        taken = engine.conflictURL("f.txt", "remote-deleted");
        std::ofstream(taken) << "already there";
        // Offering the name with 2 does not reserve it: no file is created, so the quarantine
        // below ends up at that same name.
        EXPECT_NE(engine.conflictURL("f.txt", "remote-deleted"), taken) << "the next name is offered";
        engine.quarantineLocal("f.txt");
    });
    EXPECT_EQ(readFile(taken), "already there");
    EXPECT_EQ(readFile(root / (".zelu-conflicts/remote-deleted/f (ZELU conflict " + stamp + " 2).txt")), "mine");
    EXPECT_FALSE(fs::exists(root / "f.txt"));
}

TEST_F(RecoveryArea, MissingItemsSucceedAndCreateNothing) {
    engine.preserveLocal("gone/a.txt", "local-conflicts");
    engine.preserveLocal("gone.txt", "local-conflicts");
    engine.quarantineLocal("gone/a.txt");
    // A missing item is noticed before any folder is made, so not even the area's root is left
    // behind.
    EXPECT_FALSE(fs::exists(root / ".zelu-conflicts"));
}

TEST_F(RecoveryArea, LinksOnTheWayAndALinkedRecoveryAreaAreRefused) {
    ScratchFolder outside;
    outside.write("Docs/a.txt", "outside");
    fs::create_directory_symlink(outside / "Docs", root / "Docs");
    // The path is inside the root as text but passes through a link that leaves it, so a copy
    // would read, and a move would take, a file elsewhere.
    EXPECT_THROW(engine.preserveLocal("Docs/a.txt", "local-conflicts"), UnsafeLocalPathError);
    EXPECT_THROW(engine.quarantineLocal("Docs/a.txt"), UnsafeLocalPathError);
    EXPECT_THROW(engine.quarantineLocal("../x"), UnsafeLocalPathError);
    EXPECT_THROW(engine.preserveLocal(".zelu-conflicts", "local-conflicts"), UnsafeLocalPathError);
    EXPECT_EQ(readFile(outside / "Docs/a.txt"), "outside");

    root.write("b.txt", "b");
    // Here the source is an ordinary file and the destination is the link: writing would put
    // copies into the outside folder, whose listing below must stay unchanged.
    fs::create_directory_symlink(outside.path(), root / ".zelu-conflicts");
    EXPECT_THROW(engine.preserveLocal("b.txt", "local-conflicts"), UnsafeLocalPathError);
    EXPECT_THROW(engine.quarantineLocal("b.txt"), UnsafeLocalPathError);
    EXPECT_THROW(engine.conflictURL("b.txt", "local-conflicts"), UnsafeLocalPathError);
    EXPECT_EQ(everything(outside.path()), (std::vector<std::string>{"Docs", "Docs/a.txt"}));
    EXPECT_EQ(readFile(root / "b.txt"), "b");
}

TEST_F(RecoveryArea, ALinkItselfIsKeptAsALink) {
    ScratchFolder outside;
    outside.write("target.txt", "t");
    fs::create_symlink(outside / "target.txt", root / "l");
    std::string stamp = withinOneSecond([&] { engine.quarantineLocal("l"); });
    fs::path moved = root / (".zelu-conflicts/remote-deleted/l (ZELU conflict " + stamp + ")");
    EXPECT_TRUE(fs::is_symlink(moved));
    // symlink_status looks at the link itself; plain exists would follow it and report a dangling
    // link as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "l")));
    EXPECT_EQ(readFile(outside / "target.txt"), "t");
}
