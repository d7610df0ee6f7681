// Bulk import on the admin interface: one request seeds a tree, all or nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ApiSession.h"

using namespace zelu::testing;

namespace {

// The digits are non-zero down to the last nanosecond, so a time rounded to microseconds or passed
// through a double would no longer match.
constexpr std::int64_t t0 = 1'700'000'000'123'456'789;

class ServerBulkImport : public ::testing::Test {
protected:
    TestService svc;
    std::string alice = svc.createUser("alice", 1 << 20);
    ApiSession api{svc, svc.issueDeviceToken(alice, "laptop").token};

    // Counts the stored content files so that tests can notice leftovers. Directories are skipped,
    // because they may stay behind without holding any content.
    std::size_t blobCount() const {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(svc.dataDir() / "blobs"))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    }

    // value() throws when the path does not exist, so a missing item fails the test instead of
    // giving an empty etag.
    std::string etagOf(const std::string& path) { return svc.item(alice, path).value().etag; }
};

TEST_F(ServerBulkImport, ImportsNestedFilesAndFoldersAsTheTreeListsThem) {
    // Docs and Docs/Work/2024 are not listed here; they are created as parents of the files. Five
    // items therefore give the seven paths checked below.
    svc.importTree(alice, {{"Docs/Work/2024/a.txt", "file", "aaa", t0},
                           {"Docs/empty.txt", "file", "", t0 + 1},
                           {"Docs/Work", "folder", "", t0 + 2},  // after its content: sets its mtime
                           {"Photos", "folder", "", t0 + 3},
                           {"top.txt", "file", "top", t0 + 4}});

    Reply tree = api.tree();
    ASSERT_EQ(tree.status, 200) << tree.body;
    EXPECT_EQ(entryPaths(tree), (std::vector<std::string>{"Docs", "Docs/Work", "Docs/Work/2024",
                                                          "Docs/Work/2024/a.txt", "Docs/empty.txt", "Photos",
                                                          "top.txt"}));
    struct Expected {
        std::string path, type;
        std::int64_t size, mtimeNs;
    };
    // The two implied folders are left out because the import gave them no time to compare with.
    for (const Expected& e : std::vector<Expected>{{"Docs/Work/2024/a.txt", "file", 3, t0},
                                                   {"Docs/empty.txt", "file", 0, t0 + 1},
                                                   {"Docs/Work", "folder", 0, t0 + 2},
                                                   {"Photos", "folder", 0, t0 + 3},
                                                   {"top.txt", "file", 3, t0 + 4}}) {
        SCOPED_TRACE(e.path);
        Json entry = entryAt(tree, e.path).value();
        EXPECT_EQ(entry["type"], e.type);
        EXPECT_EQ(entry["size_bytes"], e.size);
        EXPECT_EQ(entry["mtime_ns"], e.mtimeNs);
    }
    EXPECT_EQ(svc.readFile(alice, "Docs/Work/2024/a.txt"), "aaa");
    EXPECT_EQ(svc.readFile(alice, "Docs/empty.txt"), "");
    EXPECT_EQ(api.get("api/desktop/v1/files", {{"path", "top.txt"}}).body, "top");
}

TEST_F(ServerBulkImport, ABadItemRefusesTheWholeImportAndLeavesNoBlobs) {
    svc.putFile(alice, "file.txt", "f", t0);
    const std::size_t blobsBefore = blobCount();
    struct Case {
        ImportEntry bad;
        int status;
    };
    // A malformed path or unknown type gives 400, and a clash with the existing file.txt gives
    // 409. The last file is as large as the whole quota of 1 << 20 bytes, and file.txt already
    // uses one byte, so it cannot fit and gives 507.
    const std::vector<Case> cases = {
        {{"../escape.txt", "file", "x"}, 400},     {{"/abs.txt", "file", "x"}, 400},
        {{"a/../../b.txt", "file", "x"}, 400},     {{"a//b.txt", "file", "x"}, 400},
        {{"a/./b.txt", "file", "x"}, 400},         {{"a/b.txt/", "file", "x"}, 400},
        {{"ctl\x01.txt", "file", "x"}, 400},       {{"", "file", "x"}, 400},
        {{"link", "symlink", ""}, 400},            {{"file.txt/inner.txt", "file", "x"}, 409},
        {{"file.txt", "folder", ""}, 409},         {{"big.bin", "file", std::string(1 << 20, 'b')}, 507},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("path \"" + c.bad.path + "\" type " + c.bad.type);
        try {
            // The bad item stands between two good ones, so the import has to give up what came
            // before it as well as what follows.
            svc.importTree(alice, {{"good/first.txt", "file", "1", t0}, c.bad, {"good/last.txt", "file", "2", t0}});
            ADD_FAILURE() << "import accepted";
        } catch (const TestServiceError& e) {
            EXPECT_EQ(e.status(), c.status) << e.what();
        }
        // Neither the folder nor a blob of the first good item may remain, and this holds after
        // each case, so the cases do not affect one another.
        EXPECT_FALSE(svc.item(alice, "good"));
        EXPECT_EQ(blobCount(), blobsBefore);
    }
    EXPECT_EQ(svc.readFile(alice, "file.txt"), "f");
}

TEST_F(ServerBulkImport, ReplacesExistingFilesAndRenewsTheEtagsAboveEveryChange) {
    svc.putFile(alice, "Docs/Deep/old.txt", "old", t0);
    svc.putFile(alice, "Other/o.txt", "o", t0);
    // The etags are taken before the import. A change deep in Docs must renew those of both
    // folders above it, while Other, where nothing changed, keeps its own.
    const std::string docs = etagOf("Docs"), deep = etagOf("Docs/Deep"), other = etagOf("Other");
    const std::string old = etagOf("Docs/Deep/old.txt");
    const std::size_t blobsBefore = blobCount();

    svc.importTree(alice, {{"Docs/Deep/old.txt", "file", "newer", t0 + 5}, {"Docs/Deep/more.txt", "file", "m", t0}});

    EXPECT_EQ(svc.readFile(alice, "Docs/Deep/old.txt"), "newer");
    EXPECT_EQ(svc.item(alice, "Docs/Deep/old.txt")->mtimeNs, t0 + 5);
    EXPECT_NE(etagOf("Docs/Deep/old.txt"), old);
    EXPECT_NE(etagOf("Docs"), docs);
    EXPECT_NE(etagOf("Docs/Deep"), deep);
    EXPECT_EQ(etagOf("Other"), other);
    // The import stores two new contents and drops the old one, so the count rises by one: from 2
    // to 3.
    EXPECT_EQ(blobCount(), blobsBefore + 1) << "the replaced content's blob is removed";
}

TEST_F(ServerBulkImport, UnknownUserIsRefused) {
    // EXPECT_THROW would check only the exception's type; catching it here lets the status be
    // checked too.
    try {
        svc.importTree("nobody", {{"a.txt", "file", "a", t0}});
        ADD_FAILURE() << "import accepted";
    } catch (const TestServiceError& e) {
        EXPECT_EQ(e.status(), 404) << e.what();
    }
}

}  // namespace
