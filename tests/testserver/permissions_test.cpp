// Shares: what each permission allows, the share as a root, and isolation of users.
#include <gtest/gtest.h>

#include "support/ApiSession.h"

using namespace zelu::testing;

namespace {

// Nanoseconds, as the mtimeNs parameters expect.
constexpr std::int64_t t0 = 1'700'000'000'000'000'000;

// Each test gets a fresh service with an owner who has a small tree and a guest whose own space is
// empty. The members are initialised in the order they are declared, so svc has to come before the
// users, and guest before guestAPI, whose token is issued for it.
class ServerShares : public ::testing::Test {
protected:
    // Such small chunks make even short contents take several parts: the eight bytes of "uploaded"
    // go up in two.
    TestService svc{{.chunkSize = 4}};
    std::string owner = svc.createUser("owner", 1 << 20);
    std::string guest = svc.createUser("guest", 1 << 20);
    ApiSession guestAPI{svc, svc.issueDeviceToken(guest, "guest-mac").token};

    void SetUp() override {
        svc.putFile(owner, "Team/plan.txt", "plan", t0);
        svc.putFile(owner, "Team/Sub/notes.txt", "notes", t0);
        svc.putFile(owner, "Private/secret.txt", "secret", t0);
        svc.putFile(owner, "report.pdf", "pdf!", t0);
    }
};

// Every write path of the desktop API, tried with the share's permission.
std::vector<std::pair<std::string, int>> writeStatuses(const ApiSession& api, const std::string& share,
                                                        const TestService& svc, const std::string& owner) {
    // The object behind the reference is the fixture's non-const svc, so casting const away is
    // well defined here; changing a service declared const this way would not be.
    auto& s = const_cast<TestService&>(svc);
    std::vector<std::pair<std::string, int>> out;
    out.emplace_back("folder", api.mkdir("NewFolder", share).status);
    out.emplace_back("upload", api.uploadInit("new.txt", 3, t0, std::nullopt, share).status);
    // One etag serves both the replace and the delete. The replace only opens an upload and never
    // completes it, so plan.txt keeps its version and the delete's If-Match still fits. The delete
    // has to come last because it takes away the file the replace needs.
    std::string etag = s.item(owner, "Team/plan.txt")->etag;
    out.emplace_back("replace", api.uploadInit("plan.txt", 3, t0, etag, share).status);
    out.emplace_back("delete", api.del("api/desktop/v1/files", {{"path", "plan.txt"}, {"share_id", share}},
                                       {{"If-Match", etag}})
                                   .status);
    return out;
}

// Reading must work in each row, whatever the permission. The last row shows that the comparison
// is case-sensitive: "Manage" is accepted when the share is created but does not grant writing.
TEST_F(ServerShares, OnlyWriteAndManageAllowChanges) {
    struct Case {
        std::string permission;
        bool writes;
    };
    for (const Case& c : std::vector<Case>{{"manage", true},
                                           {"write", true},
                                           {"comment", false},
                                           {"view", false},
                                           {"Manage", false}}) {
        SCOPED_TRACE(c.permission);
        std::string share = svc.createShare(owner, "Team", guest, c.permission);
        for (auto [what, status] : writeStatuses(guestAPI, share, svc, owner)) {
            SCOPED_TRACE(what);
            if (c.writes) {
                EXPECT_GE(status, 200);
                EXPECT_LT(status, 300);
            } else {
                EXPECT_EQ(status, 403);
            }
        }
        Reply read = guestAPI.get("api/desktop/v1/files", {{"path", "Sub/notes.txt"}, {"share_id", share}});
        EXPECT_EQ(read.status, 200);
        EXPECT_EQ(read.body, "notes");
        // Put the owner's tree back for the next row.
        if (svc.item(owner, "Team/NewFolder")) svc.remove(owner, "Team/NewFolder");
        // Only the rows that may write have anything to undo. A restored plan.txt is a new
        // version, which is why writeStatuses() looks the etag up afresh on each call.
        if (!svc.item(owner, "Team/plan.txt")) svc.putFile(owner, "Team/plan.txt", "plan", t0);
        svc.removeShare(share);
    }
}

TEST_F(ServerShares, ShareListShowsEachShareOfTheGrantee) {
    std::string team = svc.createShare(owner, "Team", guest, "write");
    std::string file = svc.createShare(owner, "report.pdf", guest, "view");
    Reply r = guestAPI.get("api/desktop/v1/shares");
    ASSERT_EQ(r.status, 200) << r.body;
    Json shares = r.json()["shares"];
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(r.json()["count"], 2);
    EXPECT_EQ(shares[0]["share_id"], team);
    EXPECT_EQ(shares[0]["owner_id"], owner);
    EXPECT_EQ(shares[0]["name"], "Team");
    EXPECT_EQ(shares[0]["type"], "folder");
    EXPECT_EQ(shares[0]["permission"], "write");
    // A folder's size is the sum of the files below it at any depth: "plan" has 4 bytes and
    // "notes" in Sub has 5.
    EXPECT_EQ(shares[0]["size_bytes"], 9);
    EXPECT_EQ(shares[0]["etag"], svc.item(owner, "Team")->etag);
    EXPECT_EQ(shares[1]["type"], "file");
    EXPECT_EQ(shares[1]["permission"], "view");
    EXPECT_EQ(shares[1]["mtime_ns"], t0);

    ApiSession ownerAPI(svc, svc.issueDeviceToken(owner, "o").token);
    // Compared with an empty array, so a null or absent list would fail the test.
    EXPECT_EQ(ownerAPI.get("api/desktop/v1/shares").json()["shares"], Json::array()) << "shares given, not received";
    EXPECT_THROW(svc.createShare(owner, "Missing", guest, "view"), TestServiceError);
    // Creation does check the permission text, though not against a fixed list of the four known
    // words, since "Manage" passes in the test above.
    EXPECT_THROW(svc.createShare(owner, "Team", guest, "no such!"), TestServiceError);
}

TEST_F(ServerShares, AFolderShareIsItsOwnRoot) {
    std::string share = svc.createShare(owner, "Team", guest, "write");
    Reply tree = guestAPI.tree(share);
    ASSERT_EQ(tree.status, 200) << tree.body;
    // Paths are relative to the shared folder, and Team itself is not an entry. The capital S
    // sorts before the small p because the order is by bytes.
    EXPECT_EQ(entryPaths(tree), (std::vector<std::string>{"Sub", "Sub/notes.txt", "plan.txt"}));
    EXPECT_EQ(tree.json()["user_id"], owner);
    EXPECT_EQ(entryPaths(guestAPI.tree(share, "Sub")), std::vector<std::string>{"notes.txt"});

    // The guest's writes land in the owner's tree with the time the guest sent, and they count
    // against the owner's quota, not the guest's.
    ASSERT_EQ(guestAPI.mkdir("Sub/Deeper", share).status, 201);
    ASSERT_EQ(guestAPI.upload("Sub/Deeper/up.txt", "uploaded", t0 + 9, std::nullopt, share).status, 200);
    EXPECT_EQ(svc.readFile(owner, "Team/Sub/Deeper/up.txt"), "uploaded");
    EXPECT_EQ(svc.item(owner, "Team/Sub/Deeper/up.txt")->mtimeNs, t0 + 9);
    EXPECT_EQ(guestAPI.get("api/desktop/v1/me").json()["used_space"], 0) << "the owner's space holds it";

    // The first path is looked up below Team, where nothing has that name, hence 404. The second
    // tries to climb out of the share and is refused for its form, hence 400.
    EXPECT_EQ(guestAPI.get("api/desktop/v1/files", {{"path", "Private/secret.txt"}, {"share_id", share}}).status, 404);
    EXPECT_EQ(guestAPI.get("api/desktop/v1/files", {{"path", "../Private/secret.txt"}, {"share_id", share}}).status,
              400);
}

TEST_F(ServerShares, AFileShareShowsOnlyThatFile) {
    std::string share = svc.createShare(owner, "report.pdf", guest, "write");
    Reply tree = guestAPI.tree(share);
    ASSERT_EQ(tree.status, 200) << tree.body;
    EXPECT_EQ(entryPaths(tree), std::vector<std::string>{"report.pdf"});
    EXPECT_EQ(guestAPI.get("api/desktop/v1/files", {{"path", "report.pdf"}, {"share_id", share}}).body, "pdf!");
    // Within a file share, reading any other name finds nothing (404), while creating one is
    // forbidden (403) even with write permission. Only the shared file itself can be replaced.
    EXPECT_EQ(guestAPI.get("api/desktop/v1/files", {{"path", "Team/plan.txt"}, {"share_id", share}}).status, 404);
    EXPECT_EQ(guestAPI.mkdir("X", share).status, 403);
    EXPECT_EQ(guestAPI.uploadInit("other.pdf", 1, t0, std::nullopt, share).status, 403);
    // Replacing needs the file's current etag; without one, upload() would ask for a new file and
    // be refused because report.pdf exists.
    ASSERT_EQ(guestAPI.upload("report.pdf", "new!", t0, svc.item(owner, "report.pdf")->etag, share).status, 200);
    EXPECT_EQ(svc.readFile(owner, "report.pdf"), "new!");
}

TEST_F(ServerShares, UsersNeverReachEachOthersSpaceWithoutAShare) {
    Reply own = guestAPI.tree();
    ASSERT_EQ(own.status, 200);
    EXPECT_TRUE(entryPaths(own).empty());
    // Without a share_id the path is resolved in the guest's own space, which is empty.
    EXPECT_EQ(guestAPI.get("api/desktop/v1/files", {{"path", "Team/plan.txt"}}).status, 404);

    std::string third = svc.createUser("third", 100);
    std::string notMine = svc.createShare(owner, "Team", third, "manage");
    // A share granted to somebody else and an id that does not exist both give 404, not 403, so
    // the status does not tell the guest whether a share exists.
    for (const Reply& r : {guestAPI.tree(notMine), guestAPI.tree(std::string("sh-unknown")), guestAPI.mkdir("x", notMine),
                           guestAPI.uploadInit("x", 1, t0, std::nullopt, notMine)}) {
        EXPECT_EQ(r.status, 404) << r.body;
        EXPECT_FALSE(r.detail().empty());
    }
}

// The permission is checked again on each request of an upload, not just when it is opened, so a
// downgrade takes effect between the parts and before completion.
TEST_F(ServerShares, PermissionChangesApplyToOpenUploads) {
    std::string share = svc.createShare(owner, "Team", guest, "write");
    Reply init = guestAPI.uploadInit("late.txt", 4, t0, std::nullopt, share);
    ASSERT_EQ(init.status, 200);
    std::string id = init.json()["upload_id"];
    svc.setSharePermission(share, "view");
    EXPECT_EQ(guestAPI.put("api/desktop/v1/uploads/" + id + "/0", "abcd").status, 403);
    svc.setSharePermission(share, "write");
    // The refused part did not end the upload: the same part is accepted under the same id once
    // writing is allowed again.
    ASSERT_EQ(guestAPI.put("api/desktop/v1/uploads/" + id + "/0", "abcd").status, 200);
    svc.setSharePermission(share, "comment");
    EXPECT_EQ(guestAPI.postEmpty("api/desktop/v1/uploads/" + id + "/complete").status, 403);
    // The only part has been stored by now, yet the file does not appear in the tree until a
    // completion succeeds.
    EXPECT_FALSE(svc.item(owner, "Team/late.txt"));
    EXPECT_EQ(guestAPI.get("api/desktop/v1/shares").json()["shares"][0]["permission"], "comment");
}

}  // namespace
