/*
 * Checks the scan of a local folder against real trees built in scratch folders. The tests create
 * items, set their times or modes, run the scan, and compare the resulting path-to-entry map, or
 * the order in which a walk reports items. They pin down which items are left out, which failures
 * stop the scan and which are passed over, and how file times become signatures. Some tests change
 * permissions or the process's limit of open files, which have to be restored before the test
 * ends.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "support/PermissionsBind.h"
#include "support/ScratchFolder.h"
#include "sync/local/Exclusions.h"
#include "sync/local/LocalScan.h"
#include "sync/records/SyncErrors.h"

using namespace zelu;
using zelu::testing::ScratchFolder;

namespace {

// Reduces a snapshot to its paths for comparison, checking on the way that every map key equals
// the path stored in its entry.
std::set<std::string> paths(const LocalSnapshot& snapshot) {
    std::set<std::string> result;
    for (const auto& [path, entry] : snapshot) {
        EXPECT_EQ(path, entry.path);
        result.insert(path);
    }
    return result;
}

void setTime(const std::filesystem::path& p, std::int64_t seconds, long nanoseconds) {
    // The same value goes to both access and modification time. AT_SYMLINK_NOFOLLOW makes the call
    // set a link's own times instead of its target's.
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

}  // namespace

TEST(Exclusions, WholeNamesAtAnyDepth) {
    // A path is excluded when one of its components equals a listed name exactly. "a/b/.trash/c/d"
    // matches in the middle, while "a/.trashy" and "a/my.trash" merely contain the name and
    // "a/.Trash" differs in case.
    const std::pair<const char*, bool> cases[] = {
        {".zelu-conflicts", true},   {".zelu-conflicts/local-conflicts/a", true},
        {"a/b/.trash", true},        {"a/b/.trash/c/d", true},
        {".zelu-local-trash/x", true}, {"x/.DS_Store", true},
        {"__MACOSX", true},          {"a/__MACOSX/b", true},
        {"a/.Trash/b", false},       {"x.DS_Store", false},
        {"a/.trashy", false},        {"a/my.trash", false},
        {"a/b/c", false},            {".hidden/file", false},
    };
    for (const auto& [path, excluded] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(isExcludedFromSync(path), excluded);
    }
}

TEST(LocalScan, ReportsFoldersAndFilesWithTheirSignatures) {
    ScratchFolder root;
    root.write("Docs/report.pdf", "0123456789");
    root.write("Docs/Q1/empty.txt");
    root.write(".env", "x");
    root.write("داده/فایل.txt", "ab");
    setTime(root / "Docs/report.pdf", 1700000000, 123456789);
    // Set after the files are written, because creating an item in Docs would move the folder's
    // modification time again.
    setTime(root / "Docs", 1600000000, 0);

    LocalSnapshot snapshot = scanLocalFolder(root.path());
    EXPECT_EQ(paths(snapshot), (std::set<std::string>{"Docs", "Docs/report.pdf", "Docs/Q1", "Docs/Q1/empty.txt",
                                                      ".env", "داده", "داده/فایل.txt"}));
    const LocalEntry& report = snapshot.at("Docs/report.pdf");
    EXPECT_FALSE(report.isDirectory);
    EXPECT_EQ(report.size, 10);
    // The expectation goes through a double as well: the exact 1700000000123456789 has no double
    // representation, so comparing with the integer would fail.
    EXPECT_EQ(report.mtimeNs, std::int64_t((1700000000.0 + 123456789 / 1e9) * 1e9));
    EXPECT_EQ(snapshot.at("Docs/Q1/empty.txt").size, 0);
    // A folder's signature is its kind, a size of 0 and the time in nanoseconds; 1600000000
    // seconds is exact even as a double.
    EXPECT_EQ(snapshot.at("Docs").signature(), "d:0:1600000000000000000");
    EXPECT_EQ(scanLocalFolder(root.path()), snapshot);  // unchanged items, equal signatures
}

TEST(LocalScan, LeavesOutExcludedNamesWithEverythingUnderThem) {
    ScratchFolder root;
    // The last path makes .DS_Store a folder, showing that the name is excluded whatever kind of
    // item bears it. Its parent "c" is still reported, though nothing under it is.
    for (const char* path : {".zelu-conflicts/local-conflicts/a.txt", ".zelu-local-trash/b", "a/b/.trash/c/d.txt",
                             "a/.DS_Store", ".DS_Store", "__MACOSX/x/y", "a/__MACOSX/z", "c/.DS_Store/inner"})
        root.write(path, "x");
    root.write("a/.Trash/kept.txt", "x");
    root.write("a/x.DS_Store", "x");
    root.write("a/b/file", "x");
    EXPECT_EQ(paths(scanLocalFolder(root.path())),
              (std::set<std::string>{"a", "a/.Trash", "a/.Trash/kept.txt", "a/x.DS_Store", "a/b", "a/b/file", "c"}));
}

TEST(LocalScan, NeverFollowsLinksAndPassesOverSpecialFiles) {
    ScratchFolder root;
    ScratchFolder outside;
    outside.write("secret/inside.txt", "x");
    root.write("real/file.txt", "x");
    std::filesystem::create_directory_symlink(outside / "secret", root / "folder-link");
    // The target lies inside the root and is itself reported, yet the link is left out: what
    // counts is being a link, not where it leads.
    std::filesystem::create_symlink(root / "real/file.txt", root / "real/file-link");
    std::filesystem::create_symlink(root / "nowhere", root / "dangling");
    ASSERT_EQ(::mkfifo((root / "real/pipe").c_str(), 0600), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = (root / "real/sock").string();
    // sun_path is a small fixed array. The strict comparison leaves room for the terminating zero
    // that strcpy writes.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The folder link, file link, dangling link, pipe and socket are all absent, and nothing from
    // the folder outside shows up.
    EXPECT_EQ(paths(scanLocalFolder(root.path())), (std::set<std::string>{"real", "real/file.txt"}));
    ::close(sock);
}

// An empty snapshot for a missing root would look just like a folder whose items were all deleted,
// so the scan has to throw instead.
TEST(LocalScan, RootThatCannotBeTrustedFailsInsteadOfReadingEmpty) {
    ScratchFolder scratch;
    scratch.write("file", "x");
    std::filesystem::create_directory(scratch / "empty");
    EXPECT_TRUE(scanLocalFolder(scratch / "empty").empty());  // a genuinely empty root is fine

    struct Case {
        std::filesystem::path root;
        LocalRootError::Reason reason;
    };
    // The first root has no existing parent either, as when a disk is not mounted; the second
    // exists but is a regular file.
    const Case cases[] = {{scratch / "unmounted/Cloud", LocalRootError::Reason::Missing},
                          {scratch / "file", LocalRootError::Reason::NotFolder}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        try {
            scanLocalFolder(c.root);
            ADD_FAILURE() << "scanned";
        } catch (const LocalRootError& e) {
            EXPECT_EQ(e.reason(), c.reason);
            EXPECT_NE(e.message().find(c.root.string()), std::string::npos);
        }
    }
    try {
        scanLocalFolder(scratch / "gone");
    } catch (const LocalRootError& e) {
        EXPECT_EQ(e.message(), "پوشه محلی «" + (scratch / "gone").string() +
                                   "» پیدا نشد؛ شاید دیسک آن جدا شده باشد. همگام سازی انجام نشد.");
    }
}

TEST(LocalScan, UnlistableRootFailsAndUnlistableSubfolderIsPassedOver) {
    zelu::testing::PermissionsBind bind;
    ScratchFolder scratch;
    scratch.write("root/locked/inner.txt", "x");
    scratch.write("root/open.txt", "x");
    ::chmod((scratch / "root/locked").c_str(), 0);
    // The locked folder itself is reported, since its parent can be listed; just its contents are
    // absent.
    EXPECT_EQ(paths(scanLocalFolder(scratch / "root")), (std::set<std::string>{"locked", "open.txt"}));
    ::chmod((scratch / "root").c_str(), 0);
    // The same lack of permission is fatal at the root. Afterwards the root gets its mode back
    // before the locked folder, whose path leads through it.
    EXPECT_THROW(scanLocalFolder(scratch / "root"), LocalRootError);
    ::chmod((scratch / "root").c_str(), 0700);
    ::chmod((scratch / "root/locked").c_str(), 0700);
}

// One descriptor per level: a chain deeper than the usual soft limit of open files is
// listed in full, and a walk that does run out of descriptors fails instead of passing
// the rest of the tree over as if it were unlistable.
TEST(LocalScan, ADeepChainIsListedWholeAndRunningOutOfDescriptorsFails) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The chain needs 1,500 descriptors at one per level, and the remaining 100 leave room for
    // those the process already holds.
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 1600) GTEST_SKIP() << "hard limit of open files too low";
    ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "root");
    constexpr int kLevels = 1500;  // "d/" each: 3,000 bytes, within the path limit
    int fd = ::open((scratch / "root").c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < kLevels; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0700), 0);
        // The child is opened relative to its parent before the parent is closed, so building the
        // chain holds at most two of its descriptors at a time.
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    ::close(fd);

    rlimit usual = saved;
    // Lowers the soft limit below the 1,500 levels and keeps the hard limit, so the scan can list
    // the whole chain only by getting past 1,024.
    usual.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &usual), 0);
    std::set<std::string> unlisted;
    EXPECT_EQ(scanLocalFolder(scratch / "root", &unlisted).size(), std::size_t(kLevels));
    // The size alone would not show a folder that was reported but could not be listed; the set of
    // unlisted folders has to be empty too.
    EXPECT_TRUE(unlisted.empty());

    // Every descriptor but a few taken, as by a process busy elsewhere.
    std::vector<int> taken;
    // dup fails once the soft limit in force is reached, which ends the loop with no descriptor
    // left.
    for (int spare = ::dup(0); spare >= 0; spare = ::dup(0)) taken.push_back(spare);
    // Gives back up to 50 descriptors: enough for the walk to start, far too few for 1,500 levels,
    // so it runs out partway down.
    for (int i = 0; i < 50 && !taken.empty(); ++i, taken.pop_back()) ::close(taken.back());
    try {
        scanLocalFolder(scratch / "root", &unlisted);
        ADD_FAILURE() << "a walk out of descriptors went through";
    } catch (const std::filesystem::filesystem_error& e) {
        // EMFILE is the process's own limit. It sets this failure apart from a denied permission,
        // which is passed over below the root.
        EXPECT_EQ(e.code().value(), EMFILE);
    }
    for (int spare : taken) ::close(spare);
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(LocalScan, TimesAreTruncatedDoubleProductsAndClampedAtTheEnds) {
    struct Case {
        timespec time;
        std::int64_t expected;
    };
    // A negative time counts its nanoseconds forward: -1 s plus 500000000 ns is -0.5 s. 9300000000
    // s would be 9.3e18 ns, above the int64 maximum of about 9.22e18, so it is clamped instead of
    // overflowing.
    const Case cases[] = {
        {{0, 0}, 0},
        {{1, 5}, 1000000005},
        {{-1, 500000000}, -500000000},
        {{1700000000, 999999999}, std::int64_t((1700000000.0 + 999999999 / 1e9) * 1e9)},
        {{9300000000, 0}, INT64_MAX},     // after 2262
        {{-9300000000, 0}, INT64_MIN},    // before 1677
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time.tv_sec);
        EXPECT_EQ(nanosecondsSince1970(c.time), c.expected);
    }
    // Present-day values have the double's 256 ns steps, not the file system's precision.
    EXPECT_EQ(nanosecondsSince1970({1700000000, 123456789}) % 256, 0);

    ScratchFolder root;
    root.write("epoch");
    root.write("far");
    setTime(root / "epoch", 0, 0);
    setTime(root / "far", 9300000000, 0);
    LocalSnapshot snapshot = scanLocalFolder(root.path());
    // The file was written without content, so kind, size and time give "f:0:0"; a time of zero is
    // an ordinary value.
    EXPECT_EQ(snapshot.at("epoch").signature(), "f:0:0");
    EXPECT_EQ(snapshot.at("far").mtimeNs, INT64_MAX);
}

TEST(LocalScan, NamesTheClientNeverSendsAreRefusedAndNotEntered) {
    ScratchFolder root;
    root.write("ok-é.txt", "x");
    root.write("back\\slash:colon.txt", "x");  // ordinary characters on Linux
    // The byte 0xff occurs nowhere in valid UTF-8. In the next name 0xc3 opens a two-byte sequence
    // that the end of the name cuts short.
    root.write(std::string("bad-\xff.txt"), "x");
    root.write(std::string("dir-\xc3/inside.txt"), "x");
    root.write("line\nbreak/inside.txt", "x");
    root.write("tab\there.txt", "x");
    std::filesystem::create_symlink("ok-é.txt", root / "link\x01");  // a link is passed over anyway
    std::vector<RefusedName> refused;
    EXPECT_EQ(paths(scanLocalFolder(root.path(), nullptr, false, &refused)),
              (std::set<std::string>{"ok-é.txt", "back\\slash:colon.txt"}));
    std::sort(refused.begin(), refused.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    // A refused folder is listed once by its own path, and inside.txt does not appear under it.
    // The link with a control character is missing here, as links are passed over without being
    // reported as refused.
    EXPECT_EQ(refused, (std::vector<RefusedName>{{"bad-\xff.txt", NameFault::NotUTF8},
                                                 {"dir-\xc3", NameFault::NotUTF8},
                                                 {"line\nbreak", NameFault::ControlCharacter},
                                                 {"tab\there.txt", NameFault::ControlCharacter}}));
}

// The scan digest is fed in walk order, so one tree must always be walked in one order,
// whatever order its items were made in or the file system lists them in: each folder's
// names in byte order, a folder's contents right after it.
TEST(LocalScan, OneTreeIsAlwaysWalkedInOneOrder) {
    const std::vector<std::string> files = {"b/z.txt", "a.txt", "b/a/x.txt", "B.txt", "b/\xc3\xa9.txt", "ab/c.txt",
                                            "b-c.txt", "b/a.txt"};
    // "B.txt" comes first because 0x42 is below 0x61, and the name starting with 0xc3 follows
    // "z.txt". Sorting whole paths would give another order: '-' (0x2d) is below '/' (0x2f), so
    // "b-c.txt" would land before "b/a", while here it follows everything in "b".
    const std::vector<std::string> expected = {"B.txt", "a.txt", "ab",      "ab/c.txt", "b",       "b/a",
                                               "b/a/x.txt", "b/a.txt", "b/z.txt", "b/\xc3\xa9.txt", "b-c.txt"};
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "made in reverse" : "made in order");
        ScratchFolder root;
        std::vector<std::string> making = files;
        if (reversed) std::reverse(making.begin(), making.end());
        for (const std::string& file : making) root.write(file, "x");
        std::vector<std::string> walked;
        // The path arrives as a string_view, which owns no characters, so each one is copied into
        // a string to be kept past the callback.
        walkLocalFolder(root.path(), [&walked](std::string_view path, bool, std::int64_t, std::int64_t) {
            walked.emplace_back(path);
        });
        EXPECT_EQ(walked, expected);
    }
}
