// Start, TLS identity, restart with the same data and clean stop.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/ApiSession.h"

using namespace zelu::testing;

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process id and the test name keep parallel runs apart. Declare it before any service that
// uses the directory: locals are destroyed in reverse order, so the service is gone before its
// files are removed.
struct TempDir {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("zelu-lifecycle-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ~TempDir() { std::filesystem::remove_all(path); }
};

TEST(ServerLifecycle, RestartKeepsTheCAAndTheData) {
    TempDir dir;
    std::string ca, token;
    {
        TestService first({.dataDir = dir.path});
        std::string alice = first.createUser("alice", 1000);
        first.putFile(alice, "kept.txt", "still here", 42);
        token = first.issueDeviceToken(alice, "laptop").token;
        ca = fileText(first.caFile());
        EXPECT_NE(ca.find("BEGIN CERTIFICATE"), std::string::npos);
        EXPECT_EQ(first.shutdown(), 0) << "SIGTERM stops the service cleanly";
    }
    // No user, file or token is created again, so whatever is found from here on must come from
    // the data directory.
    TestService second({.dataDir = dir.path});
    EXPECT_EQ(fileText(second.caFile()), ca);
    EXPECT_EQ(second.readFile("alice", "kept.txt"), "still here");
    Reply me = ApiSession(second, token).get("api/desktop/v1/me");
    EXPECT_EQ(me.status, 200) << me.body;
    // "still here" is 10 bytes long, so the used space was kept along with the file.
    EXPECT_EQ(me.json()["used_space"], 10);
}

TEST(ServerLifecycle, ServesOnlyTLSWithACertificateForTheLoopbackNames) {
    TestService svc;
    // The certificate is checked against the host name used, so it has to cover both. A 401 counts
    // as success: the TLS handshake passed and the request was answered.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        httplib::SSLClient trusting(host, svc.port());
        trusting.set_ca_cert_path(svc.caFile().c_str());
        trusting.enable_server_certificate_verification(true);
        auto ok = trusting.Get("/api/desktop/v1/me");
        ASSERT_TRUE(ok) << httplib::to_string(ok.error());
        EXPECT_EQ(ok->status, 401);
    }
    httplib::SSLClient stranger("127.0.0.1", svc.port());
    // With no CA file to load, nothing vouches for the service's certificate and the handshake
    // must fail.
    stranger.set_ca_cert_path("/nonexistent-ca.pem");
    stranger.enable_server_certificate_verification(true);
    EXPECT_FALSE(stranger.Get("/api/desktop/v1/me")) << "the service's CA is its own";

    httplib::Client plain("127.0.0.1", svc.port());
    // A TLS server may go on waiting for a handshake that plain HTTP never sends, so the timeout
    // keeps the test from hanging.
    plain.set_read_timeout(5);
    auto res = plain.Get("/api/desktop/v1/me");
    EXPECT_TRUE(!res || res->status == 400) << "no plain HTTP";
}

TEST(ServerLifecycle, StartFailureReportsTheServiceError) {
    try {
        TestService svc({.chunkSize = 0});
        FAIL() << "a chunk size of 0 must be refused";
    } catch (const TestServiceError& e) {
        EXPECT_NE(std::string(e.what()).find("--chunk-size"), std::string::npos) << e.what();
    }
}

}  // namespace
