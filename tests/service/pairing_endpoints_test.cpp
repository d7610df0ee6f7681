// Pairing and account endpoints against the stand-in service.
#include <gtest/gtest.h>

#include "support/ServiceFixture.h"

using namespace zelu;
using namespace zelu::test;
using zelu::testing::FaultKind;

using PairingEndpoints = ServiceFixture;

// Follows one pairing through its states. The client polls with pairing_id while the user approves
// with user_code, so both must come back from the start request.
TEST_F(PairingEndpoints, PairingRunsFromStartToCompletedWithoutAuthorization) {
    DesktopAPI client = api();  // holds a token, which the pairing requests must not send
    PairStart start = client.pairStart("Work laptop");
    EXPECT_FALSE(start.pairing_id.empty());
    EXPECT_FALSE(start.user_code.empty());
    EXPECT_EQ(start.verification_url.rfind("https://", 0), 0u);

    PairStatus waiting = client.pairStatus(start.pairing_id);
    EXPECT_NE(waiting.status, "approved");
    EXPECT_FALSE(waiting.access_token);

    svc->approvePairing(start.user_code, alice);
    PairStatus approved = client.pairStatus(start.pairing_id);
    ASSERT_EQ(approved.status, "approved");
    ASSERT_TRUE(approved.access_token);
    // The poll after the approval reads "approved" and carries the token, and the next one already
    // reads "completed". The token therefore has to be taken from the approved reply, and an extra
    // poll above would break this test.
    EXPECT_EQ(client.pairStatus(start.pairing_id).status, "completed");

    // Signing in with the new token and finding the name given to pairStart shows that the token
    // belongs to the device just paired, not to the fixture's "laptop".
    DesktopMe me = DesktopAPI(svc->baseURL(), approved.access_token).me();
    EXPECT_EQ(me.device_name, "Work laptop");

    auto startRequest = onlyRequest("POST", "/api/desktop/v1/pair/start");
    EXPECT_FALSE(startRequest.authorization);
    EXPECT_EQ(startRequest.header("Content-Type"), std::optional<std::string>("application/json"));
    EXPECT_EQ(startRequest.body, nlohmann::json({{"device_name", "Work laptop"}}));
    // Covers the start request and the status polls alike, since they share this path prefix.
    for (const auto& r : svc->requestLog()) {
        if (r.path.rfind("/api/desktop/v1/pair/", 0) == 0) {
            EXPECT_FALSE(r.authorization) << r.path;
        }
    }
}

TEST_F(PairingEndpoints, IdsArePercentEncodedPathPieces) {
    // No pairing called "a b" exists, so an injected reply answers the poll. The subject here is
    // the path: the space must travel encoded and arrive as one piece.
    svc->injectFault({.method = "GET", .kind = FaultKind::Status, .status = 200, .body = R"({"status":"pending"})"});
    EXPECT_EQ(api().pairStatus("a b").status, "pending");
    onlyRequest("GET", "/api/desktop/v1/pair/a b");  // the log holds decoded paths
}

TEST_F(PairingEndpoints, AccountAndSharesNeedTheToken) {
    // The last argument leaves the token out. The request still goes to the service, whose refusal
    // comes back as an APIError.
    EXPECT_FALSE(apiErrorOf([&] { api(std::nullopt, std::nullopt, false).me(); }).empty());
    auto r = onlyRequest("GET", "/api/desktop/v1/me");
    EXPECT_FALSE(r.authorization);
    EXPECT_GE(r.status, 400);

    std::string bob = svc->createUser("bob", 1000);
    svc->makeFolder(bob, "Team");
    // Bob owns the folder and Alice is given "comment", so the client, signed in as Alice, sees
    // one share that she can open but not write to.
    std::string shareID = svc->createShare(bob, "Team", alice, "comment");
    std::vector<DesktopShare> shares = api().shares();
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0].share_id, shareID);
    EXPECT_EQ(shares[0].permission, "comment");
    EXPECT_TRUE(shares[0].isDirectory());
    EXPECT_FALSE(shares[0].canWrite());
}

TEST_F(PairingEndpoints, RevokedDeviceLosesAccess) {
    // The client revokes the very device whose token it sends, so this request still carries
    // authorization and the me() below is refused.
    api().revokeDevice(device.deviceID);
    EXPECT_TRUE(onlyRequest("DELETE", "/api/desktop/v1/devices/" + device.deviceID).authorization);
    EXPECT_FALSE(apiErrorOf([&] { api().me(); }).empty());
}

TEST_F(PairingEndpoints, RevocationRepliesMustBeJSONObjects) {
    // A 204 is a success status, yet its empty body is not JSON and must raise a decoding error.
    // An empty object is enough to pass. The injected replies mean that "d1" need not exist.
    svc->injectFault({.method = "DELETE", .kind = FaultKind::Status, .status = 204, .body = ""});
    EXPECT_THROW(api().revokeDevice("d1"), JSONDecodingError);
    svc->injectFault({.method = "DELETE", .kind = FaultKind::Status, .status = 200, .body = "{}"});
    EXPECT_NO_THROW(api().revokeDevice("d1"));
}
