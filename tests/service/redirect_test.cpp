// Redirects: followed only to https, and the device token never goes to another host.
// A small HTTPS server inside the test answers with the redirects; it uses the stand-in
// service's own certificate code, so the client trusts it through the CA setting.
#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include <httplib.h>

#include "Certificates.h"
#include "service/DesktopAPI.h"

using namespace zelu;

class Redirects : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("zelu-redirect-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        tls = testserver::loadOrCreateTlsIdentity(dir);
        server = std::make_unique<httplib::SSLServer>(tls.serverCert.get(), tls.serverKey.get());
        server->set_keep_alive_timeout(1);  // stop() waits for idle kept-alive connections this long
        port = server->bind_to_any_port("127.0.0.1");
        auto redirect = [this](const char* to) {
            return [this, to](const httplib::Request&, httplib::Response& res) {
                res.status = 302;
                res.set_header("Location", std::string(to) + std::to_string(port) + "/echo");
            };
        };
        server->Get("/to-http", redirect("http://127.0.0.1:"));
        server->Get("/to-other-host", redirect("https://localhost:"));
        server->Get("/same-host", redirect("https://127.0.0.1:"));
        server->Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            nlohmann::json body = {{"detail", req.get_header_value("Authorization")}};
            res.set_content(body.dump(), "application/json");
        });
        thread = std::thread([this] { server->listen_after_bind(); });
        while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Transport::configure({.extraCABundle = tls.caFile.string()});
    }
    void TearDown() override {
        server->stop();
        thread.join();
        std::filesystem::remove_all(dir);
    }

    std::string authorizationSeenAfter(const std::string& path) {
        DesktopAPI api("https://127.0.0.1:" + std::to_string(port) + "/", std::string("tok"));
        return api.decode<APIMessage>(path).detail.value_or("<none>");
    }

    std::filesystem::path dir;
    testserver::TlsIdentity tls;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
};

TEST_F(Redirects, TokenStaysWithItsHost) {
    EXPECT_EQ(authorizationSeenAfter("same-host"), "Bearer tok");
    EXPECT_EQ(authorizationSeenAfter("to-other-host"), "");
}

TEST_F(Redirects, PlainHTTPIsNeverFollowed) { EXPECT_THROW(authorizationSeenAfter("to-http"), TransportError); }
