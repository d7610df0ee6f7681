// The request layer's exchange over real HTTPS against the stand-in service.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "service/Cancellation.h"
#include "support/ServiceFixture.h"

using namespace zelu;
using namespace zelu::test;
using zelu::testing::FaultKind;

using Transport_ = ServiceFixture;

TEST_F(Transport_, JSONReplyDecodesIntoTheRecord) {
    DesktopMe me = api().me();
    EXPECT_EQ(me.device_id, device.deviceID);
    EXPECT_FALSE(me.user_id.empty());
    auto r = onlyRequest("GET", "/api/desktop/v1/me");
    EXPECT_EQ(r.header("Accept"), std::optional<std::string>("application/json"));
    EXPECT_TRUE(r.authorization);
}

TEST_F(Transport_, FailedRepliesBecomeTheirUserFacingTexts) {
    struct Case {
        int status;
        const char* body;
        const char* message;
    };
    // A JSON "detail" is shown as it stands, even when it is empty. A body that is not JSON gives
    // the general text with the status number, so no HTML reaches the user.
    const Case cases[] = {{404, R"({"detail":"پیدا نشد"})", "پیدا نشد"},
                          {404, "<html><body>Not Found</body></html>", "خطای سرور: HTTP 404"},
                          {500, "<html>boom</html>", "خطای سرور: HTTP 500"},
                          {401, R"({"detail":""})", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        svc->injectFault({.method = "GET", .pathRegex = "/me$", .kind = FaultKind::Status, .status = c.status, .body = c.body});
        EXPECT_EQ(apiErrorOf([&] { api().me(); }), c.message);
    }
}

TEST_F(Transport_, SuccessWithoutTheExpectedJSONIsADecodingError) {
    // Four ways for a 200 to be unusable: text that is not JSON, no body, JSON of the wrong type,
    // and an object that lacks required fields.
    for (const char* body : {"not json", "", "[]", R"({"user_id":"u"})"}) {
        SCOPED_TRACE(body);
        svc->injectFault({.method = "GET", .pathRegex = "/me$", .kind = FaultKind::Status, .status = 200, .body = body});
        EXPECT_THROW(api().me(), JSONDecodingError);
    }
}

TEST_F(Transport_, ConnectionFailuresAreTransportErrors) {
    try {
        // Port 1 on the local machine normally has no listener, so the connection is refused
        // before TLS begins.
        DesktopAPI("https://127.0.0.1:1/", device.token).me();
        FAIL() << "no error";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::CannotConnect);
        // rfind with position 0 tests for a prefix: the fixed sentence comes first and the detail
        // follows in brackets.
        EXPECT_EQ(std::string(e.what()).rfind("اتصال به سرور برقرار نشد. (", 0), 0u) << e.what();
    }
    svc->injectFault({.method = "GET", .pathRegex = "/me$", .kind = FaultKind::Drop});
    EXPECT_THROW(api().me(), TransportError);
}

// A connection kept from before a change of trust must not be reused under the new one.
TEST_F(Transport_, UntrustedCertificateIsRefused) {
    const std::filesystem::path garbage = temp / "garbage.pem";
    std::ofstream(garbage) << "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n";
    // No extra CA, a path that does not exist, and a file that holds no readable certificate. All
    // three must end in a TLS error rather than in a connection.
    const std::optional<std::string> bundles[] = {std::nullopt, (temp / "missing.pem").string(), garbage.string()};
    for (const auto& bundle : bundles) {
        SCOPED_TRACE(bundle.value_or("system only"));
        Transport::configure({.extraCABundle = svc->caFile()});
        // This request has to succeed first: it leaves an open connection behind, which a careless
        // reuse after the change of settings would pick up without checking the certificate again.
        ASSERT_NO_THROW(api().me());
        Transport::configure({.extraCABundle = bundle});
        try {
            api().me();
            ADD_FAILURE() << "an unknown CA was trusted";
        } catch (const TransportError& e) {
            EXPECT_EQ(e.kind(), TransportError::Kind::TLS) << e.what();
        }
    }
}

TEST_F(Transport_, RequestsOfOneThreadShareOneConnection) {
    svc->clearRequestLog();
    for (int i = 0; i < 20; ++i) api().me();
    std::set<int> ports;
    // A connection keeps its client port for life, so the number of different ports tells how many
    // connections were opened.
    for (const auto& r : svc->requestLog()) ports.insert(r.clientPort);
    EXPECT_EQ(ports.size(), 1u) << "connections opened for 20 requests: " << ports.size();
}

// The automatic loop's passes run on pool threads that come and go between cycles: the
// connection is the session's, not the thread's, and outlives the thread that opened it.
TEST_F(Transport_, AConnectionOutlivesTheThreadThatOpenedIt) {
    svc->clearRequestLog();
    // Joining inside the loop ends one thread before the next starts. Threads running side by side
    // would need connections of their own.
    for (int i = 0; i < 3; ++i) std::thread([this] { api().me(); }).join();
    std::set<int> ports;
    for (const auto& r : svc->requestLog()) ports.insert(r.clientPort);
    // Without this count, a single port could also mean that fewer than three requests arrived.
    EXPECT_EQ(svc->requestLog().size(), 3u);
    EXPECT_EQ(ports.size(), 1u) << "connections opened for 3 threads: " << ports.size();
}

// The thread's handle is reused: nothing a request set may reach the next one.
TEST_F(Transport_, NothingOfOneRequestCarriesIntoTheNext) {
    // Fills whatever space it is offered and never signals an end, so the length of the upload has
    // to come from size().
    struct Source : BodySource {
        std::int64_t size() const override { return 1000; }
        std::size_t read(std::int64_t, char* into, std::size_t max) override {
            std::fill_n(into, max, 'y');
            return max;
        }
    } source;
    struct Case {
        const char* method;
        std::optional<Bytes> body;
        BodySource* source = nullptr;
    };
    // The cases leave different traces behind: a body in memory, a body read from a source, a
    // method without a reply body, and methods sent with no body at all.
    const Case cases[] = {{"POST", Bytes(R"({"a":1})")}, {"PUT", Bytes(1000, 'x')}, {"HEAD", std::nullopt},
                          {"DELETE", std::nullopt}, {"POST", std::nullopt}, {"PUT", std::nullopt, &source}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        HttpRequest probe = api().request("api/desktop/v1/me", c.method, {}, c.body, {{"X-Probe", "1"}});
        probe.bodySource = c.source;
        // The reply is ignored, whatever its status, because the probe is sent only for what it
        // may leave set. The log is then cleared so that onlyRequest() looks at the following
        // request alone.
        Transport::send(probe);
        svc->clearRequestLog();
        DesktopMe me = api().me();  // a leftover body, method or "no body" would break this
        EXPECT_EQ(me.device_id, device.deviceID);
        auto r = onlyRequest("GET", "/api/desktop/v1/me");
        EXPECT_EQ(r.bodySize, 0);
        EXPECT_FALSE(r.header("X-Probe"));
        EXPECT_FALSE(r.header("Content-Type"));
    }
}

// A request made from a callback of another request on the same thread.
TEST_F(Transport_, NestedRequestOnTheSameThreadGetsItsOwnHandle) {
    struct NestingSink : BodySink {
        std::function<DesktopMe()> inner;
        std::optional<DesktopMe> seen;
        std::string body;
        // Runs in the middle of the outer request, before its body is written, so the inner
        // request cannot borrow the handle in use. Returning true lets the outer transfer go on.
        bool begin(long) override {
            seen = inner();
            return true;
        }
        void write(const char* data, std::size_t size) override { body.append(data, size); }
    } sink;
    sink.inner = [this] { return api().me(); };
    HttpResponse outer = Transport::send(api().request("api/desktop/v1/me"), &sink);
    EXPECT_EQ(outer.status, 200);
    ASSERT_TRUE(sink.seen);
    EXPECT_EQ(sink.seen->device_id, device.deviceID);
    // The outer body must still arrive whole in its own sink after the inner request has finished.
    EXPECT_NE(sink.body.find(device.deviceID), std::string::npos);
    EXPECT_EQ(api().me().device_id, device.deviceID);  // and the thread's handle is free again
}

TEST_F(Transport_, RequestInFlightIsCancelledFromAnotherThread) {
    const std::int64_t hold =
        svc->injectFault({.method = "GET", .pathRegex = "/me$", .kind = FaultKind::Delay, .delayMs = 20000});
    auto token = std::make_shared<CancelToken>();
    auto started = std::chrono::steady_clock::now();
    bool reached = false;
    std::thread canceller([&] {
        // Waiting until the service holds the request makes the cancellation hit one that is under
        // way, not one that has yet to start.
        reached = svc->waitUntilHeld(hold);
        token->cancel();
    });
    try {
        CancelScope scope(token);
        api().me();
        ADD_FAILURE() << "not cancelled";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::Cancelled);
        EXPECT_STREQ(e.what(), "درخواست لغو شد.");
    }
    // The join must come before "reached" is read: it is a plain bool written by the other thread,
    // and the join orders the two accesses.
    canceller.join();
    EXPECT_TRUE(reached) << "the request never reached the service";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15)) << "waited for the reply";
    // The fault still holds its one request at this point, so the error came from the cancellation
    // and not from a late reply.
    EXPECT_EQ(svc->faultHolding(hold), 1) << "the service answered before the client gave up";

    CancelScope scope(token);  // an already cancelled scope refuses new requests at once
    EXPECT_THROW(api().me(), TransportError);
}

TEST_F(Transport_, SharedConnectionCacheServesManyThreads) {
    std::vector<std::thread> threads;
    // Atomic because eight threads add to it at once. Eight threads with ten requests apiece make
    // the 80 expected below.
    std::atomic<int> ok{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i)
                if (api().me().device_id == device.deviceID) ++ok;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 80);
}
