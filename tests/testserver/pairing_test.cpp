// Pairing through the approval page, device tokens and revocation.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/ApiSession.h"

using namespace zelu::testing;

namespace {

// encodeQuery puts a question mark in front, which a form body must not have.
std::string formBody(const Items& fields) { return encodeQuery(fields).substr(1); }

// Joins the contents of all files below a directory, read as binary, so that one search covers
// everything the service has stored.
std::string readAllFiles(const std::filesystem::path& dir) {
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        all += s.str();
    }
    return all;
}

class ServerPairing : public ::testing::Test {
protected:
    TestService svc;
    ApiSession anonymous{svc};
    std::string alice = svc.createUser("alice", 1 << 20, "alice-pass");

    // Pairing starts and is polled without a token, since a new device has none yet. The check is
    // an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    Json start() {
        Reply r = anonymous.post("api/desktop/v1/pair/start", Json{{"device_name", "MacBook"}});
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json();
    }
    Json poll(const std::string& id) {
        Reply r = anonymous.get("api/desktop/v1/pair/" + id);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json();
    }
    // Sends the fields the way a browser submits the approval form, so the code and the password
    // are judged in a single request.
    Reply submit(const std::string& user, const std::string& password, const std::string& code) {
        return anonymous.send("POST", "/pair/approve",
                              formBody({{"username", user}, {"password", password}, {"user_code", code}}),
                              "application/x-www-form-urlencoded", {});
    }
};

TEST_F(ServerPairing, ApprovalPageHandsOutTheTokenExactlyOnce) {
    Json s = start();
    std::string id = s["pairing_id"], code = s["user_code"], url = s["verification_url"];
    EXPECT_EQ(s["expires_in"].type(), Json::value_t::number_unsigned);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    ASSERT_EQ(url.rfind(svc.baseURL(), 0), 0u) << url;
    EXPECT_EQ(poll(id)["status"], "pending");

    // The base URL ends in a slash. The first substr starts at that slash and the second drops it,
    // which leaves the relative path that the session expects.
    Reply page = anonymous.get(url.substr(svc.baseURL().size() - 1).substr(1));
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<form method=\"post\" action=\"/pair/approve\">"), std::string::npos);
    EXPECT_NE(page.body.find("value=\"" + code + "\""), std::string::npos);

    // A wrong password and an unknown user both give 401, so the answer does not tell them apart.
    // Neither attempt uses up the code: the pairing is still pending afterwards.
    EXPECT_EQ(submit("alice", "wrong", code).status, 401);
    EXPECT_EQ(submit("mallory", "alice-pass", code).status, 401);
    EXPECT_EQ(poll(id)["status"], "pending");
    // The credentials are right here, so the 400 is for the unknown code alone.
    EXPECT_EQ(submit("alice", "alice-pass", "ZZZZ-ZZZZ").status, 400);

    Reply approved = submit("alice", "alice-pass", code);
    ASSERT_EQ(approved.status, 200) << approved.body;
    Json first = poll(id);
    ASSERT_EQ(first["status"], "approved");
    std::string token = first["access_token"];
    EXPECT_EQ(first["device_name"], "MacBook");
    // Each base64url character carries 6 bits: 22 of them give 132, while 21 would give only 126.
    EXPECT_GE(token.size(), 22u);  // at least 128 bits in base64url
    // The first poll after the approval hands over the token and completes the pairing, so a
    // client that loses that reply cannot fetch it again.
    Json second = poll(id);
    EXPECT_EQ(second["status"], "completed");
    EXPECT_FALSE(second.contains("access_token"));
    EXPECT_EQ(submit("alice", "alice-pass", code).status, 400) << "a used code cannot approve again";

    Reply me = ApiSession(svc, token).get("api/desktop/v1/me");
    ASSERT_EQ(me.status, 200) << me.body;
    EXPECT_EQ(me.json()["user_id"], "alice");
    EXPECT_EQ(me.json()["device_name"], "MacBook");
    EXPECT_EQ(me.json()["quota"], 1 << 20);
    EXPECT_EQ(me.json()["used_space"], 0);
    EXPECT_TRUE(me.json()["sync_scope"].is_string());

    EXPECT_EQ(readAllFiles(svc.dataDir()).find(token), std::string::npos) << "the token is stored only as a hash";
}

TEST_F(ServerPairing, AdminApprovalAndRevocation) {
    Json s = start();
    svc.approvePairing(s["user_code"], alice);
    Json p = poll(s["pairing_id"]);
    ASSERT_EQ(p["status"], "approved");
    ApiSession device(svc, p["access_token"].get<std::string>());
    Json me = device.get("api/desktop/v1/me").json();

    std::string bob = svc.createUser("bob", 100);
    ApiSession bobDevice(svc, svc.issueDeviceToken(bob, "bob's").token);
    // The answer is 404, the same as for a device that does not exist, and the device goes on
    // working: the next call uses it to revoke itself.
    Reply foreign = bobDevice.del("api/desktop/v1/devices/" + me["device_id"].get<std::string>());
    EXPECT_EQ(foreign.status, 404) << "one user cannot revoke another's device";

    Reply revoked = device.del("api/desktop/v1/devices/" + me["device_id"].get<std::string>());
    ASSERT_EQ(revoked.status, 200);
    EXPECT_TRUE(revoked.json().is_object());
    Reply after = device.get("api/desktop/v1/me");
    EXPECT_EQ(after.status, 401);
    EXPECT_FALSE(after.detail().empty());
    // Revoking one device leaves the tokens of other devices valid.
    EXPECT_EQ(bobDevice.get("api/desktop/v1/me").status, 200);
}

TEST_F(ServerPairing, RefusalsCarryADetail) {
    struct Case {
        std::string what;
        Reply reply;
        int status;
    };
    // The requests are sent while this list is being built; the loop below only compares the
    // stored replies.
    std::vector<Case> cases = {
        {"unknown pairing", anonymous.get("api/desktop/v1/pair/0123"), 404},
        {"start without device name", anonymous.post("api/desktop/v1/pair/start", Json::object()), 400},
        {"me without token", anonymous.get("api/desktop/v1/me"), 401},
        {"shares with a made-up token", ApiSession(svc, "made-up").get("api/desktop/v1/shares"), 401},
        {"unknown endpoint", ApiSession(svc, svc.issueDeviceToken(alice, "d").token).get("api/desktop/v1/nope"), 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.reply.status, c.status) << c.reply.body;
        EXPECT_FALSE(c.reply.detail().empty()) << c.reply.body;
    }
}

TEST_F(ServerPairing, AdminApprovalNeedsAPendingCode) {
    Json s = start();
    EXPECT_THROW(svc.approvePairing("NOPE-NOPE", alice), TestServiceError);
    EXPECT_THROW(svc.approvePairing(s["user_code"], "nobody"), TestServiceError);
    // Neither a wrong code nor an unknown user uses up the pairing, so it can still be approved
    // afterwards.
    EXPECT_EQ(poll(s["pairing_id"])["status"], "pending");
}

}  // namespace
