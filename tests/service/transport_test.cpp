// The request layer's exchange over real HTTPS against the stand-in service.
#include <gtest/gtest.h>

#include <chrono>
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
    for (const char* body : {"not json", "", "[]", R"({"user_id":"u"})"}) {
        SCOPED_TRACE(body);
        svc->injectFault({.method = "GET", .pathRegex = "/me$", .kind = FaultKind::Status, .status = 200, .body = body});
        EXPECT_THROW(api().me(), JSONDecodingError);
    }
}

TEST_F(Transport_, ConnectionFailuresAreTransportErrors) {
    try {
        DesktopAPI("https://127.0.0.1:1/", device.token).me();
        FAIL() << "no error";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::CannotConnect);
        EXPECT_EQ(std::string(e.what()).rfind("اتصال به سرور برقرار نشد. (", 0), 0u) << e.what();
    }
    svc->injectFault({.method = "GET", .pathRegex = "/me$", .kind = FaultKind::Drop});
    EXPECT_THROW(api().me(), TransportError);
}

TEST_F(Transport_, UntrustedCertificateIsRefused) {
    Transport::configure({});
    try {
        api().me();
        FAIL() << "an unknown CA was trusted";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::TLS) << e.what();
    }
}

TEST_F(Transport_, RequestInFlightIsCancelledFromAnotherThread) {
    svc->injectFault({.method = "GET", .pathRegex = "/me$", .kind = FaultKind::Delay, .delayMs = 20000});
    auto token = std::make_shared<CancelToken>();
    auto started = std::chrono::steady_clock::now();
    std::thread canceller([token] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15)) << "waited for the reply";

    CancelScope scope(token);  // an already cancelled scope refuses new requests at once
    EXPECT_THROW(api().me(), TransportError);
}

TEST_F(Transport_, SharedConnectionCacheServesManyThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i)
                if (api().me().device_id == device.deviceID) ++ok;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 80);
}
