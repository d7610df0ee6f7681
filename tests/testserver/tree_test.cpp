// The tree listing, folder creation, conditional deletion and download.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>

#include "support/ApiSession.h"

using namespace zelu::testing;

namespace {

// The last digits are not zero on purpose of precision: at this size neighbouring doubles are 256
// apart, so a time that passed through a double would not come back exactly, nor would t0 + 1
// differ from t0.
constexpr std::int64_t t0 = 1'700'000'000'123'456'789;

// Each test starts with a fresh service and one user whose space is empty. The declaration order
// matters, as alice is created in svc and the session needs both.
class ServerTree : public ::testing::Test {
protected:
    TestService svc;
    std::string alice = svc.createUser("alice", 1 << 30);
    ApiSession api{svc, svc.issueDeviceToken(alice, "laptop").token};
};

TEST_F(ServerTree, ListsEveryEntryBelowThePrefixOnceWithRelativePaths) {
    svc.putFile(alice, "Docs/a.txt", "aaa", t0);
    svc.putFile(alice, "Docs/Work/2024/b.txt", "bb", t0 + 1);
    svc.makeFolder(alice, "Docs/Empty");
    svc.putFile(alice, "Photos/p.jpg", "p", t0);
    svc.putFile(alice, "top.txt", "t", t0);

    Reply all = api.tree();
    ASSERT_EQ(all.status, 200) << all.body;
    EXPECT_EQ(entryPaths(all), (std::vector<std::string>{"Docs", "Docs/Empty", "Docs/Work", "Docs/Work/2024",
                                                         "Docs/Work/2024/b.txt", "Docs/a.txt", "Photos",
                                                         "Photos/p.jpg", "top.txt"}));
    // Four files and five folders. Only Docs/Empty was made explicitly; the others came into being
    // as parents of the files put below them.
    EXPECT_EQ(all.json()["count"], 9);
    EXPECT_EQ(all.json()["user_id"], alice);
    EXPECT_TRUE(all.json()["scope"].is_string());

    Reply docs = api.tree(std::nullopt, "Docs");
    ASSERT_EQ(docs.status, 200) << docs.body;
    // The prefix becomes the root of the listing: it is cut from the paths and has no entry of its
    // own.
    EXPECT_EQ(entryPaths(docs),
              (std::vector<std::string>{"Empty", "Work", "Work/2024", "Work/2024/b.txt", "a.txt"}));
    Json b = *entryAt(docs, "Work/2024/b.txt");
    EXPECT_EQ(b["type"], "file");
    EXPECT_EQ(b["size_bytes"], 2);
    EXPECT_EQ(b["mtime_ns"], t0 + 1);
    EXPECT_FALSE(b["etag"].get<std::string>().empty());
    EXPECT_EQ((*entryAt(docs, "Work"))["type"], "folder");

    EXPECT_EQ(entryPaths(api.tree(std::nullopt, "Docs/Work/2024")), std::vector<std::string>{"b.txt"});
    EXPECT_TRUE(entryPaths(api.tree(std::nullopt, "Docs/Empty")).empty());
    // A prefix that names nothing gives 404, one that names a file gives 409, and an empty folder,
    // as above, is a successful listing without entries.
    EXPECT_EQ(api.tree(std::nullopt, "Nope").status, 404);
    EXPECT_EQ(api.tree(std::nullopt, "top.txt").status, 409);
}

// The reply is written by hand for speed; it must stay the compact, key-sorted JSON a
// document of the same entries dumps, in byte order of the paths, whatever the names hold.
std::vector<std::string> pathsInOrder(const Reply& r) {
    // Keeps the order of the reply, unlike entryPaths(), which sorts and would hide a wrong one.
    std::vector<std::string> out;
    const Json tree = r.json();
    for (const Json& e : tree["entries"]) out.push_back(e["path"]);
    return out;
}

TEST_F(ServerTree, ListingIsCompactSortedJSONInByteOrderOfPaths) {
    // The names beginning with "a" catch a listing that simply walks folder by folder. Space,
    // hyphen and dot all sort before the slash, so "a b.txt", "a-b" and "a.txt" belong between the
    // folder "a" and its content "a/empty". The others test escaping, bytes beyond ASCII and
    // characters special in URLs.
    const std::vector<std::string> files = {"a b.txt", "a-b", "a.txt", "a/x.txt", "a/q\"uote\\back.txt",
                                            "cafe\xCC\x81.txt", "\xF0\x9F\x98\x80/~tilde", "#hash", "Z+plus"};
    for (const std::string& f : files) svc.putFile(alice, f, f, t0 - 5);
    svc.makeFolder(alice, "a/empty");

    Reply r = api.tree();
    ASSERT_EQ(r.status, 200) << r.body;
    // Json keeps object keys sorted and dump() writes no white space, so parsing and dumping again
    // returns the same text only if the reply already had that form.
    EXPECT_EQ(r.body, Json::parse(r.body).dump());
    std::vector<std::string> paths = pathsInOrder(r);
    std::vector<std::string> expected = files;
    // The folders to expect besides the files: two came into being as parents, a/empty was made
    // above.
    expected.insert(expected.end(), {"a", "a/empty", "\xF0\x9F\x98\x80"});
    // std::string compares its characters as unsigned bytes, so the name starting with 0xF0 sorts
    // after all ASCII names.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
    Json quoted = *entryAt(r, "a/q\"uote\\back.txt");
    // Each file was stored with its own name as content, so its size is the length of its path,
    // here 17 bytes.
    EXPECT_EQ(quoted["size_bytes"], files[4].size());
    EXPECT_EQ(quoted["mtime_ns"], t0 - 5);
    EXPECT_EQ((*entryAt(r, "a/empty"))["size_bytes"], 0);

    Reply sub = api.tree(std::nullopt, "a");
    ASSERT_EQ(sub.status, 200) << sub.body;
    EXPECT_EQ(sub.body, Json::parse(sub.body).dump());
    EXPECT_EQ(pathsInOrder(sub), (std::vector<std::string>{"empty", "q\"uote\\back.txt", "x.txt"}));
}

// A listing is compressed with a coding the client accepts, but never brotli: the
// library's brotli runs at its highest quality and takes seconds for a long listing.
TEST_F(ServerTree, ListingIsCompressedWithGzipWhenAcceptedAndNeverWithBrotli) {
    std::vector<ImportEntry> files;
    for (int i = 0; i < 200; ++i) files.push_back({"Docs/file-" + std::to_string(i) + ".txt", "file", "x", t0});
    svc.importTree(alice, files);
    // The second row ranks brotli above gzip and writes it in capitals, and still must get gzip. A
    // client that accepts only brotli gets the listing uncompressed.
    const struct {
        std::string accepted, coding;
    } cases[] = {
        {"deflate, gzip, br, zstd", "gzip"},
        {"BR;q=1.0, gzip;q=0.5", "gzip"},
        {"br", ""},
        {"identity", ""},
    };
    for (const auto& c : cases) {
        Reply r = api.get("api/desktop/v1/tree", {}, {{"Accept-Encoding", c.accepted}});
        ASSERT_EQ(r.status, 200) << c.accepted << ": " << r.body;
        std::string coding;
        // Header names are case-insensitive in HTTP, so the comparison must be too.
        for (const auto& [name, value] : r.headers)
            if (strcasecmp(name.c_str(), "Content-Encoding") == 0) coding = value;
        EXPECT_EQ(coding, c.coding) << c.accepted;
        // The 200 files and their folder Docs. Reading the count also shows that the body arrives
        // here already decompressed.
        EXPECT_EQ(r.json()["count"], 201) << c.accepted;
    }
}

TEST_F(ServerTree, EtagsChangeWithEveryChangeOfTheItemOrAnythingBelowIt) {
    std::string v1 = svc.putFile(alice, "Docs/Sub/a.txt", "one", t0);
    // Asks the service directly, not through a listing. The item must exist, because the result is
    // dereferenced unchecked.
    auto etag = [&](const std::string& path) { return svc.item(alice, path)->etag; };
    std::string docs1 = etag("Docs"), sub1 = etag("Docs/Sub");

    // An etag stands for a version and not for the content, so writing identical bytes with an
    // identical time still changes it, and that of each folder above.
    std::string v2 = svc.putFile(alice, "Docs/Sub/a.txt", "one", t0);  // same bytes, new version
    EXPECT_NE(v2, v1);
    EXPECT_EQ((*entryAt(api.tree(), "Docs/Sub/a.txt"))["etag"], v2);
    EXPECT_NE(etag("Docs/Sub"), sub1);
    EXPECT_NE(etag("Docs"), docs1);

    std::string sub2 = etag("Docs/Sub");
    svc.putFile(alice, "Docs/Sub/new.txt", "n", t0);
    EXPECT_NE(etag("Docs/Sub"), sub2) << "a folder's etag changes when a child is added";

    // A move gives the file a new etag as well, so a tag remembered from the old place does not
    // fit at the new one.
    std::string moved = svc.move(alice, "Docs/Sub/a.txt", "Docs/a.txt");
    EXPECT_NE(moved, v2);
    EXPECT_FALSE(svc.item(alice, "Docs/Sub/a.txt"));
    EXPECT_EQ(svc.readFile(alice, "Docs/a.txt"), "one");
}

TEST_F(ServerTree, FolderCreationSucceedsForExistingFoldersOnly) {
    svc.putFile(alice, "file.txt", "x", t0);
    struct Case {
        std::string path;
        int status;
    };
    // The rows build on each other: A has to exist before A/B can be made, and each repeated row
    // finds the folder of the row before it, hence 200 after 201. X/Y is refused because missing
    // parents are not created, and a file can neither be turned into a folder nor contain one.
    for (const Case& c : std::vector<Case>{{"A", 201},
                                           {"A", 200},
                                           {"A/B", 201},
                                           {"A/B", 200},
                                           {"X/Y", 409},
                                           {"file.txt", 409},
                                           {"file.txt/Z", 409},
                                           {"", 400}}) {
        SCOPED_TRACE(c.path);
        Reply r = api.mkdir(c.path);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.status >= 400) {
            EXPECT_FALSE(r.detail().empty());
        } else {
            EXPECT_TRUE(r.json().is_object());
        }
    }
    // The refused X/Y must not leave its parent behind.
    EXPECT_FALSE(svc.item(alice, "X"));
    EXPECT_TRUE(svc.item(alice, "A/B")->isFolder());
}

TEST_F(ServerTree, DeletionNeedsTheCurrentEtag) {
    std::string fileTag = svc.putFile(alice, "Docs/a.txt", "a", t0);
    svc.putFile(alice, "Docs/Deep/b.txt", "b", t0);
    // No value leaves the header out, while an empty string sends it empty; the service has to
    // refuse both with 412, so nothing is deleted without a matching condition.
    auto remove = [&](const std::string& path, std::optional<std::string> ifMatch) {
        Items headers;
        if (ifMatch) headers.emplace_back("If-Match", *ifMatch);
        return api.del("api/desktop/v1/files", {{"path", path}}, headers);
    };

    Reply stale = remove("Docs/a.txt", "not-the-etag");
    EXPECT_EQ(stale.status, 412);
    EXPECT_FALSE(stale.detail().empty());
    EXPECT_EQ(remove("Docs/a.txt", "").status, 412);
    EXPECT_EQ(remove("Docs/a.txt", std::nullopt).status, 412);
    // A missing path is reported as such even when the etag sent belongs to an existing file.
    EXPECT_EQ(remove("Docs/missing.txt", fileTag).status, 404);
    EXPECT_TRUE(svc.item(alice, "Docs/a.txt"));

    Reply ok = remove("Docs/a.txt", fileTag);
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_TRUE(ok.json().is_object());
    EXPECT_FALSE(svc.item(alice, "Docs/a.txt"));

    // A folder listed before something was added below it is no longer that version.
    std::string docsTag = svc.item(alice, "Docs")->etag;
    svc.putFile(alice, "Docs/Deep/late.txt", "late", t0);
    // The tag was read before late.txt arrived two levels down. Refusing it keeps a client from
    // deleting a file it has never seen.
    EXPECT_EQ(remove("Docs", docsTag).status, 412);
    EXPECT_TRUE(svc.item(alice, "Docs/Deep/late.txt"));

    // With the tag read anew the same request succeeds, and the space of all the deleted files is
    // given back.
    ASSERT_EQ(remove("Docs", svc.item(alice, "Docs")->etag).status, 200);
    EXPECT_TRUE(svc.list(alice).empty()) << "a folder is deleted with everything in it";
    EXPECT_EQ(api.get("api/desktop/v1/me").json()["used_space"], 0);
}

TEST_F(ServerTree, DownloadStreamsTheContent) {
    // The length, 307207 bytes, is not a whole number of KiB, so a reply cut to full blocks would
    // show.
    std::string big(300 * 1024 + 7, '\0');
    // The cast keeps the low byte, giving 7, 38, 69 and so on. Neighbouring bytes differ, so a
    // lost or repeated byte shifts what follows and breaks the comparison.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
    svc.putFile(alice, "big.bin", big, t0);
    svc.putFile(alice, "empty.bin", "", t0);
    svc.makeFolder(alice, "Folder");

    Reply r = api.get("api/desktop/v1/files", {{"path", "big.bin"}});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, big);
    Reply empty = api.get("api/desktop/v1/files", {{"path", "empty.bin"}});
    // An empty file is a success with an empty body and must not be mistaken for a missing one.
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "");

    for (auto [path, status] : std::vector<std::pair<std::string, int>>{{"missing.bin", 404}, {"Folder", 409}}) {
        SCOPED_TRACE(path);
        Reply e = api.get("api/desktop/v1/files", {{"path", path}});
        EXPECT_EQ(e.status, status);
        EXPECT_FALSE(e.detail().empty());
    }
}

TEST_F(ServerTree, NamesMatchUnderCanonicalEquivalenceAndKeepTheirFirstSpelling) {
    // The same visible name in two encodings: the first has é as one code point (C3 A9), the
    // second a plain e followed by the combining acute accent (CC 81).
    const std::string nfc = "caf\xC3\xA9.txt", nfd = "cafe\xCC\x81.txt";
    std::string etag = svc.putFile(alice, nfc, "first", t0);
    Reply r = api.get("api/desktop/v1/files", {{"path", nfd}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "first");
    EXPECT_EQ(api.uploadInit(nfd, 1, t0, std::nullopt).status, 412) << "the other spelling names the same file";
    // The etag is still current because the refused init changed nothing. The upload replaces the
    // content under the other spelling, yet the listing must show a single entry with the name
    // first stored.
    ASSERT_EQ(api.upload(nfd, "second", t0, etag).status, 200);
    EXPECT_EQ(entryPaths(api.tree()), std::vector<std::string>{nfc});
    EXPECT_EQ(svc.readFile(alice, nfc), "second");
}

}  // namespace
