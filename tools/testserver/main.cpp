// zelu-testserver: the stand-in cloud service for development and tests.
//
// Serves the desktop API and the approval page over HTTPS on 127.0.0.1 and the test
// controls on a second HTTPS listener, keeps its metadata in DATA/zelu.db and file
// contents in DATA/blobs. When ready it prints machine-readable lines and "ready":
//
//   ca=/…/DATA/tls/ca.pem
//   admin_token_file=/…/DATA/admin-token     (only when no --admin-token was given)
//   url=https://127.0.0.1:PORT/
//   admin=https://127.0.0.1:APORT/
//   demo_user=NAME, demo_password=…           (only when --demo-user created the user)
//   ready
//
// SIGTERM or SIGINT stops both listeners and exits with status 0.
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <thread>

#include "Certificates.h"
#include "ZeluVersion.h"
#include "Connections.h"
#include "Crypto.h"
#include "HttpError.h"
#include "ServerTexts.h"
#include "Options.h"
#include "RequestLog.h"
#include "Routes.h"

using namespace zelu::testserver;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t maxAdminPayload = std::size_t{4} << 30;

std::string writeAdminTokenFile(const fs::path& dataDir, const std::string& token) {
    fs::path file = fs::absolute(dataDir / "admin-token");
    fs::path tmp = file.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        ::chmod(tmp.c_str(), 0600);
        out << token << "\n";
        if (!out) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, file);
    return file.string();
}

int bindServer(httplib::Server& server, int port) {
    if (port == 0) return server.bind_to_any_port("127.0.0.1");
    return server.bind_to_port("127.0.0.1", port) ? port : -1;
}

// The Accept-Encoding list without brotli: httplib compresses with brotli at its highest
// quality, which takes seconds for a long listing (gzip takes milliseconds), where a
// service compresses its replies at a quick level. Other codings are kept as asked.
std::string withoutBrotli(const std::string& accepted) {
    std::string kept;
    std::size_t start = 0;
    while (start <= accepted.size()) {
        std::size_t end = accepted.find(',', start);
        if (end == std::string::npos) end = accepted.size();
        const std::string item = accepted.substr(start, end - start);
        std::string coding = item.substr(0, item.find(';'));
        coding.erase(0, coding.find_first_not_of(" \t"));
        coding.erase(coding.find_last_not_of(" \t") + 1);
        if (!coding.empty() && strcasecmp(coding.c_str(), "br") != 0) kept += (kept.empty() ? "" : ",") + item;
        start = end + 1;
    }
    return kept;
}

void configure(httplib::Server& server, std::size_t payloadMax, Connections& connections) {
    // A request with neither Content-Length nor Transfer-Encoding has an empty body
    // (RFC 9112, 6.3); httplib would refuse such a POST with 400, so it is given the
    // length it implies before httplib reads the body. `req` is httplib's own mutable
    // request object, handed to this hook as const.
    server.set_pre_routing_handler([&connections](const httplib::Request& req, httplib::Response&) {
        connections.note(req);
        auto& mutableRequest = const_cast<httplib::Request&>(req);
        bool mayHaveBody = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
        if (mayHaveBody && !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
            mutableRequest.set_header("Content-Length", "0");
            mutableRequest.set_header(impliedLengthHeader, "1");
        }
        if (req.has_header("Accept-Encoding")) {
            const std::string accepted = withoutBrotli(req.get_header_value("Accept-Encoding"));
            mutableRequest.headers.erase("Accept-Encoding");
            if (!accepted.empty()) mutableRequest.set_header("Accept-Encoding", accepted);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_payload_max_length(payloadMax);
    // Without these every small reply waits out the client's delayed ACK (Nagle), and a
    // client must open a fresh TLS connection every few requests: both would hide the
    // client's own cost in every test and benchmark.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(std::numeric_limits<std::size_t>::max());
    server.set_keep_alive_timeout(30);
    server.set_read_timeout(60);
    server.set_write_timeout(60);
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) sendError(res, res.status, "HTTP " + std::to_string(res.status));
    });
}

void createDemoUser(Store& store, const Options& o) {
    if (!o.demoUser || store.findUser(*o.demoUser)) return;
    std::string password = o.demoPassword.value_or(randomHex(6));
    store.createUser(*o.demoUser, password, 10LL << 30);
    std::cout << "demo_user=" << *o.demoUser << "\n";
    if (!o.demoPassword) std::cout << "demo_password=" << password << "\n";
}

int run(const Options& o) {
    fs::create_directories(o.dataDir);
    ::chmod(o.dataDir.c_str(), 0700);
    TlsIdentity tls = loadOrCreateTlsIdentity(o.dataDir);
    BlobStore blobs(o.dataDir);
    Store store(o.dataDir, blobs);
    ServiceContext ctx{store, blobs, o.chunkSize, o.listingETags, "", {}, {}, {}};

    httplib::SSLServer api(tls.serverCert.get(), tls.serverKey.get());
    httplib::SSLServer admin(tls.serverCert.get(), tls.serverKey.get());
    if (!api.is_valid() || !admin.is_valid()) throw std::runtime_error("TLS server setup failed");
    Connections connections;
    configure(api, static_cast<std::size_t>(o.chunkSize) + (1 << 20), connections);
    configure(admin, maxAdminPayload, connections);
    int port = bindServer(api, o.port);
    int adminPort = bindServer(admin, o.adminPort);
    if (port <= 0 || adminPort <= 0) throw std::runtime_error("cannot listen on 127.0.0.1 (port in use?)");
    ctx.baseURL = "https://127.0.0.1:" + std::to_string(port) + "/";

    Router apiRouter(api, &ctx.faults, &ctx.log);
    registerAccountRoutes(apiRouter, ctx);
    registerTreeRoutes(apiRouter, ctx);
    registerUploadRoutes(apiRouter, ctx);
    registerApprovalPage(apiRouter, ctx);
    apiRouter.addFallbacks();

    std::string adminToken = o.adminToken.value_or(randomToken());
    Router adminRouter(admin, nullptr, nullptr, [adminToken](const httplib::Request& req) {
        std::optional<std::string> token = bearerToken(req);
        if (!token || !constantTimeEqual(*token, adminToken)) throw HttpError(401, zelu::testserver::texts::adminRequired);
    });
    registerAdminRoutes(adminRouter, ctx);
    adminRouter.addFallbacks();

    std::cout << "ca=" << tls.caFile.string() << "\n";
    if (!o.adminToken) std::cout << "admin_token_file=" << writeAdminTokenFile(o.dataDir, adminToken) << "\n";
    std::cout << "url=" << ctx.baseURL << "\n";
    std::cout << "admin=https://127.0.0.1:" << adminPort << "/\n";
    createDemoUser(store, o);
    std::thread apiThread([&] { api.listen_after_bind(); });
    std::thread adminThread([&] { admin.listen_after_bind(); });
    std::cout << "ready" << std::endl;

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    int received = 0;
    sigwait(&stopSignals, &received);
    ctx.faults.release();
    api.stop();
    admin.stop();
    connections.shutdownAll();
    apiThread.join();
    adminThread.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Stop signals are taken by sigwait in run(); every thread inherits this mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::cerr << "zelu-testserver: " << e.what() << "\n" << usageText();
        return 2;
    }
    if (options.showHelp) {
        std::cout << usageText();
        return 0;
    }
    if (options.showVersion) {
        std::cout << "zelu-testserver " << zelu::programVersion << "\n";
        return 0;
    }
    try {
        return run(options);
    } catch (const std::exception& e) {
        std::cerr << "zelu-testserver: " << e.what() << "\n";
        return 1;
    }
}
