// Tree, folder, delete and download endpoints against the stand-in service.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "service/ServiceTexts.h"
#include "support/ServiceFixture.h"

using namespace zelu;
using namespace zelu::test;
using zelu::testing::FaultKind;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as the empty string, so comparing with a known text also
// shows that the file is there.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Looks only at the folder's direct entries, and by prefix alone, so a leftover is noticed even if
// the rest of its name is not in the exact form.
bool hasStagingFile(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(".zelu-download-", 0) == 0) return true;
    return false;
}

// A missing path marks the test as failed but does not stop it: the caller goes on with an empty
// entry.
RemoteEntry find(const std::vector<RemoteEntry>& entries, const std::string& path) {
    for (const auto& e : entries)
        if (e.path == path) return e;
    ADD_FAILURE() << "no entry " << path;
    return {};
}

}  // namespace

using TreeEndpoints = ServiceFixture;

TEST_F(TreeEndpoints, TreeListsEverythingBelowTheScopeWithItsQueryInOrder) {
    svc->putFile(alice, "Docs/a.txt", "aaa", 1000);
    svc->putFile(alice, "Docs/sub/b.txt", "b", 2000);
    svc->putFile(alice, "top.txt", "t", 3000);

    std::vector<RemoteEntry> all = api().tree();
    EXPECT_EQ(find(all, "Docs/sub/b.txt").size_bytes, 1);
    EXPECT_TRUE(find(all, "Docs").isDirectory());
    // Without a share or a prefix the request carries no query at all, not empty parameters.
    EXPECT_TRUE(onlyRequest("GET", "/api/desktop/v1/tree").query.empty());

    svc->clearRequestLog();
    std::vector<RemoteEntry> docs = api(std::nullopt, std::string("Docs")).tree();
    // Paths come back relative to the prefix: "Docs/sub/b.txt" is listed as "sub/b.txt", and
    // "Docs" itself is not among the three entries.
    EXPECT_EQ(find(docs, "sub/b.txt").mtime_ns, 2000);
    EXPECT_EQ(docs.size(), 3u);  // a.txt, sub, sub/b.txt

    std::string bob = svc->createUser("bob", 1000);
    svc->putFile(bob, "Team/Docs/x.txt", "x", 1);
    std::string share = svc->createShare(bob, "Team", alice, "write");
    svc->clearRequestLog();
    // The prefix is taken inside the share. The share starts at Bob's "Team", so "Docs" means
    // "Team/Docs" and the file is listed as plain "x.txt".
    std::vector<RemoteEntry> shared = api(share, std::string("Docs")).tree();
    EXPECT_EQ(find(shared, "x.txt").size_bytes, 1);
    auto r = onlyRequest("GET", "/api/desktop/v1/tree");
    ASSERT_EQ(r.query.size(), 2u);
    EXPECT_EQ(r.query[0], (std::pair<std::string, std::string>("share_id", share)));
    EXPECT_EQ(r.query[1], (std::pair<std::string, std::string>("path_prefix", "Docs")));
}

// The stand-in's listing version: one per scope and prefix, renewed by every change below
// the prefix and by nothing else.
TEST_F(TreeEndpoints, AListingIsNotModifiedUntilSomethingBelowItsPrefixChanges) {
    svc->putFile(alice, "Docs/a.txt", "aaa", 1000);
    svc->putFile(alice, "Other/o.txt", "o", 1000);
    struct Count final : ListingReceiver {
        std::size_t n = 0;
        void take(RemoteEntry&&) override { ++n; }
        // A restart means that the listing begins again, so the entries counted up to then no
        // longer hold.
        void restart() override { n = 0; }
    } taken;
    const DesktopAPI docs = api(std::nullopt, std::string("Docs"));
    // An empty validator asks for the full listing without a condition. The validator that comes
    // back is what later calls offer to learn whether anything changed.
    ListingOutcome first = docs.tree(taken, {});
    ASSERT_FALSE(first.validator.empty());
    EXPECT_TRUE(docs.tree(taken, first.validator).notModified);

    svc->putFile(alice, "Other/p.txt", "p", 1000);  // beside the prefix, not below it
    EXPECT_TRUE(docs.tree(taken, first.validator).notModified);
    EXPECT_FALSE(api().tree(taken, first.validator).notModified) << "another prefix has a version of its own";

    // Adds, removes and overwrites a file, in that order. The second step depends on the first,
    // since it removes the file just added.
    for (const std::function<void()>& change : std::vector<std::function<void()>>{
             [&] { svc->putFile(alice, "Docs/sub/new.txt", "n", 1000); },
             [&] { svc->remove(alice, "Docs/sub/new.txt"); },
             [&] { svc->putFile(alice, "Docs/a.txt", "changed", 2000); },
         }) {
        // A new validator is fetched before each change, so a step is measured against the state
        // right before it and not against an earlier step. The counter is then set to zero so that
        // it counts only the listing made after the change.
        ListingOutcome before = docs.tree(taken, {});
        change();
        taken.n = 0;
        ListingOutcome after = docs.tree(taken, before.validator);
        EXPECT_FALSE(after.notModified);
        EXPECT_GT(taken.n, 0u);
        EXPECT_NE(after.validator, before.validator);
    }
}

// Needs a service with other options than the fixture's, so it starts its own and sets the CA
// itself.
TEST(TreeEndpointsWithoutETags, AServiceWithoutListingVersionsListsInFullEveryTime) {
    zelu::testing::TestService plain(zelu::testing::TestServiceOptions{.listingETags = false});
    Transport::configure({.extraCABundle = plain.caFile()});
    const std::string bob = plain.createUser("bob", 1000);
    plain.putFile(bob, "a.txt", "a", 1);
    DesktopAPI api(plain.baseURL(), plain.issueDeviceToken(bob, "laptop").token);
    struct Count final : ListingReceiver {
        std::size_t n = 0;
        void take(RemoteEntry&&) override { ++n; }
        void restart() override {}
    } taken;
    // The client offers a validator, but this service knows none, so the condition must have no
    // effect: the full listing arrives, one entry here, and the outcome holds no validator to
    // offer next time.
    ListingOutcome outcome = api.tree(taken, ListingValidator{std::string("\"any\""), std::nullopt});
    EXPECT_FALSE(outcome.notModified);
    EXPECT_TRUE(outcome.validator.empty());
    EXPECT_EQ(taken.n, 1u);
    // The transport settings outlive this test, so the CA of a service that is about to stop is
    // taken out again.
    Transport::configure({});
}

TEST_F(TreeEndpoints, FoldersAreCreatedLevelByLevelInTheScope) {
    api(std::nullopt, std::string("a/b/c")).ensureRemotePath();
    std::vector<std::string> bodies;
    for (const auto& r : svc->requestLog())
        if (r.method == "POST" && r.path == "/api/desktop/v1/folders") bodies.push_back(r.body.value("path", ""));
    // The parents must come first, because a folder is created inside one that already exists:
    // "a/b/c" takes three requests, starting with "a".
    EXPECT_EQ(bodies, (std::vector<std::string>{"a", "a/b", "a/b/c"}));
    api(std::nullopt, std::string("a/b/c")).ensureRemotePath();  // existing folders are fine

    svc->clearRequestLog();
    // A client without a remote path has no folder to create, so it must not send anything.
    api().ensureRemotePath();
    EXPECT_TRUE(svc->requestLog().empty());

    // createFolder() places the name below the client's remote path and gives "a/x".
    // createFolderAbsolute() leaves that path out and gives "y" at the top.
    api(std::nullopt, std::string("a")).createFolder("x");
    api(std::nullopt, std::string("a")).createFolderAbsolute("y");
    EXPECT_TRUE(svc->item(alice, "a/x")->isFolder());
    EXPECT_TRUE(svc->item(alice, "y")->isFolder());
}

TEST_F(TreeEndpoints, DeletionIsConditionalOnTheEtag) {
    // The second upload replaces the first, so "etag" is out of date by the time it is used and
    // only "newer" matches the file.
    std::string etag = svc->putFile(alice, "Docs/a.txt", "v1", 1);
    std::string newer = svc->putFile(alice, "Docs/a.txt", "v2", 2);
    EXPECT_FALSE(apiErrorOf([&] { api(std::nullopt, std::string("Docs")).deleteRemote("a.txt", etag); }).empty());
    EXPECT_TRUE(svc->item(alice, "Docs/a.txt"));

    // An empty etag does not mean "delete whatever is there": it raises an error as well, and the
    // file stays for the deletion below.
    EXPECT_FALSE(apiErrorOf([&] { api().deleteRemote("Docs/a.txt", ""); }).empty());
    svc->clearRequestLog();
    api(std::nullopt, std::string("Docs")).deleteRemote("a.txt", newer);
    EXPECT_FALSE(svc->item(alice, "Docs/a.txt"));
    auto r = onlyRequest("DELETE", "/api/desktop/v1/files");
    // The client joins its remote path and the relative name, so "a.txt" under "Docs" reaches the
    // service as "Docs/a.txt".
    EXPECT_EQ(r.queryValue("path"), std::optional<std::string>("Docs/a.txt"));
    EXPECT_EQ(r.header("If-Match"), std::optional<std::string>(newer));
}

TEST_F(TreeEndpoints, DownloadReplacesTheFileInOneStepWithItsTime) {
    const std::int64_t mtime = 1'700'000'000'123'456'789;
    svc->putFile(alice, "Docs/a.txt", "remote content", mtime);
    RemoteEntry entry = find(api(std::nullopt, std::string("Docs")).tree(), "a.txt");
    fs::path dest = temp / "a.txt";
    spit(dest, "old local");
    ::chmod(dest.c_str(), 0640);

    api(std::nullopt, std::string("Docs")).download(entry, dest);
    EXPECT_EQ(slurp(dest), "remote content");
    EXPECT_FALSE(hasStagingFile(temp));
    struct stat st {};
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    // The replaced file had mode 0640, and the new content must keep it. The mask drops the file
    // type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    double seconds = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
    // Near 1.7 billion seconds, neighbouring doubles lie about 0.24 microseconds apart, so the
    // times are compared within one microsecond and not for equality.
    EXPECT_NEAR(seconds, double(mtime) / 1e9, 1e-6);

    // Neither "new" nor "chain" exists yet, so the download has to create the missing parents.
    fs::path deep = temp / "new" / "chain" / "b.txt";
    api(std::nullopt, std::string("Docs")).download(entry, deep);
    EXPECT_EQ(slurp(deep), "remote content");
}

TEST_F(TreeEndpoints, FailedDownloadsLeaveTheDestinationAsItWas) {
    svc->putFile(alice, "a.txt", std::string(4000, 'x'), 1);
    RemoteEntry entry = find(api().tree(), "a.txt");
    fs::path dest = temp / "a.txt";
    spit(dest, "keep me");

    struct Case {
        zelu::testing::FaultSpec fault;
        const char* message;  // null: a transport error
    };
    // The first two replies fail by status, one with a text of its own and one without. The third
    // breaks off after 1000 of the 4000 bytes and the fourth gives no usable reply, and both of
    // these count as transport errors.
    const Case cases[] = {
        {{.method = "GET", .pathRegex = "/files$", .status = 404, .body = R"({"detail":"فایل پیدا نشد"})"}, "فایل پیدا نشد"},
        {{.method = "GET", .pathRegex = "/files$", .status = 500, .body = "<html>oops</html>"}, "دانلود ناموفق بود (HTTP 500)."},
        {{.method = "GET", .pathRegex = "/files$", .kind = FaultKind::Truncate, .bytes = 1000}, nullptr},
        {{.method = "GET", .pathRegex = "/files$", .kind = FaultKind::Drop}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "transport");
        svc->injectFault(c.fault);
        if (c.message)
            EXPECT_EQ(apiErrorOf([&] { api().download(entry, dest); }), c.message);
        else
            EXPECT_THROW(api().download(entry, dest), TransportError);
        EXPECT_EQ(slurp(dest), "keep me");
        EXPECT_FALSE(hasStagingFile(temp));
    }
    // Makes sure that the folder is absent beforehand, so that the same check after the failed
    // download proves something.
    EXPECT_FALSE(fs::exists(temp / "missing"));
    svc->injectFault({.method = "GET", .pathRegex = "/files$", .status = 404, .body = "{}"});
    EXPECT_THROW(api().download(entry, temp / "missing" / "a.txt"), APIError);
    EXPECT_FALSE(fs::exists(temp / "missing")) << "a failed download created folders";
}

// The body is kept only at the listed length, and only while the caller's check says
// the destination still holds what it saw; anything else leaves the destination as it
// was and no staging file behind.
TEST_F(TreeEndpoints, ADownloadIsKeptOnlyAtTheListedLengthAndWhileTheDestinationHolds) {
    svc->putFile(alice, "a.txt", "twelve bytes", 1);
    const RemoteEntry listed = find(api().tree(), "a.txt");
    // The test opens this descriptor and closes it at the end. The target only hands it out
    // through a function, so it has to stay open during all the cases.
    int folder = ::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    struct Case {
        const char* name;
        std::int64_t listedSize;
        bool unchanged;
        bool expectAbsent;
        bool occupied;  // the destination holds a file
        DownloadOutcome outcome;
        std::string lengthError;  // the failure's text, when the length is wrong
    };
    // The body is always 12 bytes: a listed size of 5 makes it too long, and one of 5,000,000 too
    // short. In "appeared where nothing was" the callback agrees, yet the outcome is
    // DestinationChanged, because a file stands where expectAbsent says there should be none.
    const Case cases[] = {
        {"longer than listed", 5, true, false, true, {}, zelu::texts::downloadTooLong(5)},
        {"shorter than listed", 5'000'000, true, false, true, {}, zelu::texts::downloadLengthMismatch(12, 5'000'000)},
        {"changed since it was seen", 12, false, false, true, DownloadOutcome::DestinationChanged, {}},
        {"appeared where nothing was", 12, true, true, true, DownloadOutcome::DestinationChanged, {}},
        {"as listed, as seen", 12, true, false, true, DownloadOutcome::Committed, {}},
        {"as listed, into an empty place", 12, true, true, false, DownloadOutcome::Committed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the destination back to a known state, either empty or holding "mine", since an
        // earlier case may have replaced it.
        fs::remove(temp / "a.txt");
        if (c.occupied) spit(temp / "a.txt", "mine");
        RemoteEntry entry = listed;
        // Only the listed size is altered. The rest of the entry still describes the real file, so
        // the service goes on sending the same 12 bytes.
        entry.size_bytes = c.listedSize;
        int checks = 0;
        DownloadTarget target{[&] { return folder; }, "a.txt", temp / "a.txt",
                              [&](int, const std::string&) {
                                  ++checks;
                                  return c.unchanged;
                              }, c.expectAbsent};
        if (c.lengthError.empty()) {
            EXPECT_EQ(api().download(entry, target).outcome, c.outcome);
        } else {
            try {
                api().download(entry, target);
                ADD_FAILURE() << "a body of the wrong length was taken";
            } catch (const DownloadLengthError& e) {
                EXPECT_EQ(e.message(), c.lengthError);
            }
        }
        const bool committed = c.lengthError.empty() && c.outcome == DownloadOutcome::Committed;
        // Every case that does not commit starts with a file in place, so "mine" must still be
        // there afterwards.
        EXPECT_EQ(slurp(temp / "a.txt"), committed ? "twelve bytes" : "mine");
        // The callback runs once when the length is right and not at all when it is wrong: the
        // length is settled before the destination is looked at.
        EXPECT_EQ(checks, c.lengthError.empty() ? 1 : 0);
        EXPECT_FALSE(hasStagingFile(temp));
    }
    ::close(folder);
}

TEST(StagingNames, OnlyTheExactFormIsTheClients) {
    EXPECT_TRUE(isDownloadStagingName(".zelu-download-0A1B2C3D-0000-4000-8000-00000000ABCD.tmp"));
    EXPECT_TRUE(isDownloadStagingName(".zelu-download-0a1b2c3d-0000-4000-8000-00000000abcd.tmp"));
    // These fail for an empty id, an id that is a plain word, text after ".tmp", a digit where the
    // first hyphen belongs, and a G, which is not a hexadecimal digit. Upper and lower case are
    // both accepted above. A name close to the form may be a user's own file and must not be taken
    // for a leftover.
    for (const char* name : {".zelu-download-.tmp", ".zelu-download-notes.tmp",
                             ".zelu-download-0A1B2C3D-0000-4000-8000-00000000ABCD.tmp.txt",
                             ".zelu-download-0A1B2C3D00000-4000-8000-00000000ABCD.tmp",
                             ".zelu-download-0A1B2C3D-0000-4000-8000-00000000ABCG.tmp"})
        EXPECT_FALSE(isDownloadStagingName(name)) << name;
}
