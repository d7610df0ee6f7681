// The admin interface: its token, the request log and injected faults.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <chrono>
#include <thread>

#include "support/ApiSession.h"

using namespace zelu::testing;

namespace {

constexpr std::int64_t t0 = 1'700'000'000'000'000'000;

// Each test gets its own service. The members are initialised in the order written, and that order
// matters: the user needs the service, the token needs the user, and the session needs both. With
// a chunk size of 4, an 8-byte upload takes exactly two chunks.
class ServerAdmin : public ::testing::Test {
protected:
    TestService svc{{.chunkSize = 4}};
    std::string alice = svc.createUser("alice", 1 << 20);
    std::string token = svc.issueDeviceToken(alice, "laptop").token;
    ApiSession api{svc, token};

    // Sends one request to the admin listener with exactly the Authorization value given, or with
    // no such header for nullopt. If the transfer fails, the reply comes back as it was
    // default-constructed.
    Reply adminCall(const std::string& method, const std::string& target, std::optional<std::string> auth) {
        // The port is the text after the last colon of the admin URL. atoi stops at the first
        // character that is not a digit, so a trailing slash does not disturb it.
        httplib::SSLClient client("127.0.0.1", std::atoi(svc.adminURL().substr(svc.adminURL().rfind(':') + 1).c_str()));
        client.set_ca_cert_path(svc.caFile().c_str());
        client.enable_server_certificate_verification(true);
        httplib::Request req;
        req.method = method;
        req.path = target;
        if (auth) req.headers.emplace("Authorization", *auth);
        if (method == "POST" || method == "PUT") {
            // Routes that take a body get readable JSON, so a refusal comes from the token and not
            // from a malformed request.
            req.body = R"({"name":"eve","user_id":"alice","path":"x","permission":"write"})";
            req.headers.emplace("Content-Type", "application/json");
        }
        auto res = client.send(req);
        Reply r;
        if (res) {
            r.status = res->status;
            r.body = res->body;
        }
        return r;
    }
};

TEST_F(ServerAdmin, EveryControlNeedsTheAdminToken) {
    // The last route does not exist, yet it must also answer 401: the token is checked before the
    // route is looked up, so a caller without it cannot find out which routes exist.
    const std::vector<std::pair<std::string, std::string>> routes = {
        {"GET", "/health"},        {"POST", "/users"},         {"PUT", "/users/alice"},
        {"POST", "/shares"},       {"PUT", "/shares/sh-1"},    {"DELETE", "/shares/sh-1"},
        {"POST", "/pairings/approve"}, {"POST", "/devices"},  {"PUT", "/files?user_id=alice&path=x"},
        {"GET", "/files?user_id=alice&path=x"}, {"POST", "/folders"}, {"POST", "/move"},
        {"DELETE", "/items?user_id=alice&path=x"}, {"GET", "/items?user_id=alice&path=x"},
        {"GET", "/tree?user_id=alice"}, {"POST", "/faults"}, {"GET", "/faults"}, {"DELETE", "/faults"},
        {"GET", "/log"},           {"DELETE", "/log"},         {"POST", "/users/alice/import"},
        {"GET", "/no-such-route"}};
    for (const auto& [method, target] : routes) {
        // The four attempts are no header, an unknown bearer token, a valid device token and
        // another scheme. A device token is good for the desktop interface but gives no admin
        // rights.
        for (const std::optional<std::string>& auth :
             {std::optional<std::string>(), std::optional<std::string>("Bearer wrong-token"),
              std::optional<std::string>("Bearer " + token), std::optional<std::string>("Basic YWRtaW46YWRtaW4=")}) {
            SCOPED_TRACE(method + " " + target + " with " + auth.value_or("no Authorization"));
            Reply r = adminCall(method, target, auth);
            EXPECT_EQ(r.status, 401) << r.body;
            EXPECT_FALSE(r.detail().empty());
        }
    }
    // One of the refused calls was a PUT of this very file, so its absence shows that the refusal
    // came before any change was made.
    EXPECT_FALSE(svc.item(alice, "x"));
    // This session carries a valid device token, so the 404 means the route is missing and is not
    // a disguised refusal.
    EXPECT_EQ(api.get("users").status, 404) << "the desktop listener has no admin routes";
    EXPECT_EQ(api.get("log").status, 404);
}

TEST_F(ServerAdmin, RequestLogRecordsRequestsWithTheTokenRedacted) {
    // Starting from an empty log lets the three requests below be found at indexes 0, 1 and 2.
    svc.clearRequestLog();
    // The prefix holds a space, a plus sign, a slash and a two-byte UTF-8 letter, which a query
    // string has to escape. The log must show the decoded value.
    Reply a = api.get("api/desktop/v1/tree", {{"share_id", "my_drive"}, {"path_prefix", "a b+c/\xC3\xBC"}});
    Reply b = api.mkdir("Docs");
    Reply c = ApiSession(svc).get("api/desktop/v1/me");
    ASSERT_EQ(a.status, 404);
    ASSERT_EQ(b.status, 201);
    ASSERT_EQ(c.status, 401);
    std::vector<LoggedRequest> log = svc.requestLog();
    ASSERT_EQ(log.size(), 3u);

    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, "/api/desktop/v1/tree");
    EXPECT_EQ(log[0].query, (std::vector<std::pair<std::string, std::string>>{{"share_id", "my_drive"},
                                                                             {"path_prefix", "a b+c/\xC3\xBC"}}));
    EXPECT_TRUE(log[0].authorization);
    // The scheme stays readable and only the token is replaced. Header names are looked up without
    // regard to case, as the lower-case name here shows.
    EXPECT_EQ(log[0].header("authorization"), "Bearer <redacted>");
    EXPECT_EQ(log[0].header("Accept"), "application/json");

    EXPECT_EQ(log[1].body, (Json{{"path", "Docs"}}));
    EXPECT_EQ(log[1].status, 201);
    EXPECT_FALSE(log[2].authorization);
    EXPECT_FALSE(log[2].header("Authorization"));
    EXPECT_EQ(log[2].status, 401);
    EXPECT_LT(log[0].seq, log[1].seq);
    // The token must not appear in any logged header, not just in Authorization.
    for (const LoggedRequest& r : log)
        for (const auto& [name, value] : r.headers) EXPECT_EQ(value.find(token), std::string::npos);

    svc.clearRequestLog();
    EXPECT_TRUE(svc.requestLog().empty());
}

TEST_F(ServerAdmin, StatusFaultHitsTheNthMatchingRequestForItsCount) {
    // The method matches although it is given in lower case. With nth 2 and count 2, the first
    // matching request passes, the second and third get 503, and the fourth passes again.
    std::int64_t id = svc.injectFault({.method = "post", .pathRegex = "/folders$", .nth = 2, .count = 2,
                                       .kind = FaultKind::Status, .status = 503, .body = R"({"detail":"maintenance"})"});
    std::vector<int> statuses;
    for (const char* name : {"a", "b", "c", "d"}) statuses.push_back(api.mkdir(name).status);
    EXPECT_EQ(statuses, (std::vector<int>{201, 503, 503, 201}));
    EXPECT_EQ(svc.faultFired(id), 2);
    EXPECT_TRUE(svc.item(alice, "a") && svc.item(alice, "d"));
    EXPECT_FALSE(svc.item(alice, "b") || svc.item(alice, "c")) << "a faulted request is not handled";
    EXPECT_EQ(api.tree().status, 200) << "other requests are not counted";

    // No method is given, so the GET of the tree matches. The body is sent as it stands and need
    // not be JSON, which lets a test imitate an HTML error page.
    svc.injectFault({.pathRegex = "/tree", .count = 0, .kind = FaultKind::Status, .status = 500, .body = "<html>"});
    Reply html = api.tree();
    EXPECT_EQ(html.status, 500);
    EXPECT_EQ(html.body, "<html>");
    EXPECT_EQ(api.tree().status, 500) << "count 0 keeps firing";
    svc.clearFaults();
    EXPECT_EQ(api.tree().status, 200);
    std::vector<LoggedRequest> log = svc.requestLog();
    // Clearing the faults leaves the log alone. Its last entry is the tree request that succeeded,
    // and the one before it is the last that got a 500.
    EXPECT_EQ(log[log.size() - 2].fault, "status");
    EXPECT_EQ(log.back().fault, "");
}

TEST_F(ServerAdmin, DropsCloseTheConnectionBeforeOrAfterHandling) {
    // Drop closes the connection without handling the request, so the folder is not created.
    // Without nth and count, the fault hits the first match once.
    svc.injectFault({.method = "POST", .pathRegex = "/folders$", .kind = FaultKind::Drop});
    Reply dropped = api.mkdir("before");
    EXPECT_EQ(dropped.status, 0) << dropped.body;
    EXPECT_FALSE(svc.item(alice, "before"));

    // DropAfter handles the request and then withholds the reply. The pattern picks chunk 1 alone,
    // so chunk 0 of the same upload is answered as usual.
    svc.injectFault({.method = "PUT", .pathRegex = "/uploads/.*/1$", .kind = FaultKind::DropAfter});
    Reply init = api.uploadInit("f.txt", 8, t0, std::nullopt);
    std::string id = init.json()["upload_id"];
    EXPECT_EQ(api.put("api/desktop/v1/uploads/" + id + "/0", "abcd").status, 200);
    EXPECT_EQ(api.put("api/desktop/v1/uploads/" + id + "/1", "efgh").status, 0);
    Json status = api.get("api/desktop/v1/uploads/" + id + "/status").json();
    EXPECT_EQ(status["received"], Json::array({0, 1})) << "the chunk was kept though its reply was lost";
    // The upload completes without chunk 1 being sent again, so a client that lost a reply can ask
    // for the status and carry on from there.
    EXPECT_EQ(api.postEmpty("api/desktop/v1/uploads/" + id + "/complete").status, 200);
    EXPECT_EQ(svc.readFile(alice, "f.txt"), "abcdefgh");

    std::vector<LoggedRequest> log = svc.requestLog();
    // A request that got no reply is logged with status 0. There are two: the dropped folder and
    // the second chunk.
    auto faulted = std::count_if(log.begin(), log.end(), [](const LoggedRequest& r) { return r.status == 0; });
    EXPECT_EQ(faulted, 2);
}

// libcurl resends a request unasked when a reused connection closes before any reply;
// a drop must still reach the client as a failure, and the request must not run again.
TEST_F(ServerAdmin, DropOnAReusedConnectionIsAFailureForLibcurl) {
    // Both requests use this one handle, because libcurl keeps the open connection with it and can
    // then reuse it.
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    std::string auth = "Authorization: Bearer " + token, sink;
    curl_slist* headers = curl_slist_append(nullptr, auth.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CAINFO, svc.caFile().c_str());
    // The plus turns the lambda into a plain function pointer, which the variadic curl_easy_setopt
    // needs. The callback must return the number of bytes it was given; any other number makes
    // libcurl abort the transfer.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* out) {
        static_cast<std::string*>(out)->append(p, s * n);
        return s * n;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    std::string url = svc.baseURL() + "api/desktop/v1/me";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    CURLcode first = curl_easy_perform(curl);
    // The fault is set after the first request succeeds, so it strikes on a connection that is
    // already open. Clearing the log then leaves room for the second request alone.
    svc.injectFault({.pathRegex = "/me$", .kind = FaultKind::Drop});
    svc.clearRequestLog();
    CURLcode second = curl_easy_perform(curl);  // on the kept-alive connection
    long reused = 0;
    // This yields the number of new connections the last transfer opened, so 0 means the old one
    // was reused. It has to be read before the handle is cleaned up.
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &reused);
    // libcurl does not copy the header list, so it may be freed only after the last transfer that
    // uses it.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    EXPECT_EQ(first, CURLE_OK);
    EXPECT_NE(second, CURLE_OK);
    EXPECT_EQ(reused, 0) << "the second request went over the first connection";
    std::vector<LoggedRequest> log = svc.requestLog();
    ASSERT_EQ(log.size(), 1u) << "not resent";
    EXPECT_EQ(log[0].status, 0);
}

TEST_F(ServerAdmin, TruncatedDownloadEndsEarly) {
    std::string content(1000, 'z');
    svc.putFile(alice, "big.bin", content, t0);
    // The pattern is anchored at both ends, so only the file download itself matches. The limit is
    // 100 of the 1000 bytes.
    svc.injectFault({.method = "GET", .pathRegex = "^/api/desktop/v1/files$", .kind = FaultKind::Truncate, .bytes = 100});
    Reply cut = api.get("api/desktop/v1/files", {{"path", "big.bin"}});
    // A cut may surface as a failed transfer or as a short body; either is accepted, but a
    // complete body is not.
    EXPECT_TRUE(cut.status == 0 || cut.body.size() < content.size()) << cut.status << " " << cut.body.size();
    Reply whole = api.get("api/desktop/v1/files", {{"path", "big.bin"}});
    EXPECT_EQ(whole.body, content) << "the fault was one-shot";
}

// The listing is sent in chunks with no declared length: a cut anywhere in its pieces
// still fails the transfer, and a limit past its end lets it through whole.
TEST_F(ServerAdmin, TruncatedListingEndsEarlyWhereverTheCutFalls) {
    std::vector<ImportEntry> files;
    // The files are empty, so they use none of the quota; the size of the listing comes from the
    // 3000 entries alone.
    for (int i = 0; i < 3000; ++i) files.push_back({"Docs/file-" + std::to_string(i) + ".txt", "file", "", t0});
    TestService roomy;
    const std::string bob = roomy.createUser("bob", 1 << 20);
    roomy.importTree(bob, files);
    ApiSession bobs{roomy, roomy.issueDeviceToken(bob, "laptop").token};
    const Reply whole = bobs.get("api/desktop/v1/tree");
    ASSERT_EQ(whole.status, 200);
    ASSERT_GT(whole.body.size(), 3u * 64 * 1024) << "the listing spans several pieces";
    // The limits fall early in the listing and further in, and -1 counts as a cut as well. A limit
    // equal to the body size withholds nothing, so that listing must arrive whole, just as with
    // ten million.
    const struct {
        std::int64_t bytes;
        bool cut;
    } cases[] = {{100, true}, {100000, true}, {-1, true}, {std::int64_t(whole.body.size()), false}, {10'000'000, false}};
    for (const auto& c : cases) {
        roomy.injectFault({.method = "GET", .pathRegex = "/tree$", .kind = FaultKind::Truncate, .bytes = c.bytes});
        const Reply r = bobs.get("api/desktop/v1/tree");
        // Bytes may well have arrived before the cut, but the transfer still has to be reported as
        // failed, with status 0.
        if (c.cut) EXPECT_EQ(r.status, 0) << c.bytes << ": " << r.body.size() << " bytes arrived";
        else EXPECT_EQ(r.body, whole.body) << c.bytes;
    }
}

TEST_F(ServerAdmin, DelayStillHandlesTheRequest) {
    svc.injectFault({.pathRegex = "/me$", .kind = FaultKind::Delay, .delayMs = 200});
    Reply r = api.get("api/desktop/v1/me");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(svc.requestLog().back().fault, "delay");
}

// A held request is counted while it waits, and a stop ends it at once: the service
// exits cleanly instead of keeping the stop waiting for the delay.
TEST_F(ServerAdmin, AStopEndsAHeldRequestAtOnce) {
    // The delay is a minute and the bound below is five seconds, so a stop that waited for the
    // delay could not pass.
    const std::int64_t held = svc.injectFault({.pathRegex = "/me$", .kind = FaultKind::Delay, .delayMs = 60000});
    EXPECT_EQ(svc.faultHolding(held), 0);
    Reply reply;
    // The call blocks while it is held, so it needs a thread of its own.
    std::thread client([&] { reply = api.get("api/desktop/v1/me"); });
    // Waiting here makes sure the request is inside the service before the stop begins; otherwise
    // the stop could win the race and nothing would be held.
    ASSERT_TRUE(svc.waitUntilHeld(held)) << "the request never reached the service";
    EXPECT_EQ(svc.faultFired(held), 1);
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(svc.shutdown(), 0) << "the stop was not clean";
    // The thread writes to reply, so it must be joined before reply is read.
    client.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5));
    EXPECT_NE(reply.status, 200) << "the held request was handled after all";
}

TEST_F(ServerAdmin, FaultsAreValidated) {
    // The three calls break one rule each: an unclosed group is not a valid pattern, nth counts
    // from 1, and 42 is not a three-digit HTTP status.
    EXPECT_THROW(svc.injectFault({.pathRegex = "(", .kind = FaultKind::Status}), TestServiceError);
    EXPECT_THROW(svc.injectFault({.nth = 0}), TestServiceError);
    EXPECT_THROW(svc.injectFault({.status = 42}), TestServiceError);
}

TEST_F(ServerAdmin, DirectChangesAppearAsAnotherDevice) {
    svc.makeFolder(alice, "A/B", t0);
    std::string etag = svc.putFile(alice, "A/B/f.txt", "one", t0 + 1);
    std::optional<RemoteItem> item = svc.item(alice, "A/B/f.txt");
    ASSERT_TRUE(item);
    // The etag returned by putFile is the one the item then carries, and the size 3 is the length
    // of "one".
    EXPECT_EQ(*item, (RemoteItem{"A/B/f.txt", "file", 3, t0 + 1, etag}));
    // Adding a file at t0 + 1 does not touch the folder's own time.
    EXPECT_EQ(svc.item(alice, "A/B")->mtimeNs, t0);
    svc.move(alice, "A/B", "C/D");
    EXPECT_EQ(svc.list(alice, "C").size(), 2u);
    // A folder cannot be moved into its own subtree, and below, a file cannot serve as the parent
    // of another.
    EXPECT_THROW(svc.move(alice, "C", "C/D/E"), TestServiceError);
    EXPECT_THROW(svc.putFile(alice, "C/D/f.txt/x", "no", t0), TestServiceError);
    svc.remove(alice, "C");
    // Moving A/B took the folder out of A but left A itself, which is the one item that remains
    // once C is removed.
    EXPECT_EQ(svc.list(alice).size(), 1u);
    EXPECT_THROW(svc.readFile(alice, "C/D/f.txt"), TestServiceError);
    EXPECT_FALSE(svc.item(alice, "nothing"));
}

}  // namespace
