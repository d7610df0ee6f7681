// TestService: runs the stand-in cloud service (zelu-testserver) for one test and
// drives its admin controls.
//
// The constructor starts the built binary as a child process on free ports of
// 127.0.0.1 with a fresh temporary data folder, and waits (bounded) until it is ready;
// the destructor stops it with SIGTERM and removes the folder. If the service cannot
// start, the constructor throws TestServiceError with the service's stderr.
//
//   zelu::testing::TestService svc({.chunkSize = 4});
//   std::string alice = svc.createUser("alice", 1 << 20);
//   auto [token, deviceID] = svc.issueDeviceToken(alice, "laptop");
//   std::string etag = svc.putFile(alice, "Docs/a.txt", "hello", 1'700'000'000'000'000'000);
//   // ... run the client against svc.baseURL(), trusting svc.caFile() ...
//   svc.injectFault({.method = "PUT", .pathRegex = "/uploads/.*/1$", .kind = zelu::testing::FaultKind::Drop});
//   for (const auto& r : svc.requestLog()) ...
//
// Paths given to the file methods are relative to the user's own space ("a/b.txt").
// Files put, folders made and items moved by these methods create missing parent
// folders, as another device of the user would. Every method throws TestServiceError
// when the service refuses (the message holds the status and the reply's detail).
//
// Service behaviour worth knowing in tests:
//  - etags are random per version; a folder's etag also changes whenever anything
//    below it changes.
//  - An upload completion needs the parent folder to exist (it is not created).
//  - The quota is checked at upload start and again at completion (507 with detail).
//  - Query strings are decoded by form rules: "+" means a space, send "%2B" for "+".
//  - Share permissions: only "write" and "manage" allow changes; any other word
//    (e.g. "view", "comment") is view-only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace zelu::testing {

class TestServiceError : public std::runtime_error {
public:
    TestServiceError(const std::string& message, int status = 0) : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }  // HTTP status of a refusal, 0 otherwise

private:
    int status_;
};

struct TestServiceOptions {
    std::int64_t chunkSize = 4 * 1024 * 1024;     // bytes per upload chunk
    std::filesystem::path dataDir{};              // empty: a temporary folder removed at the end
    std::string demoUser{};                       // empty: none
    std::chrono::milliseconds startTimeout{30000};
    bool listingETags = true;                     // false: a service whose listings carry no ETag
};

struct RemoteItem {
    std::string path;
    std::string type;  // "folder" or "file"
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::string etag;
    bool isFolder() const { return type == "folder"; }
    bool operator==(const RemoteItem&) const = default;
};

// One item of importTree. Paths follow the same rules as the other file methods.
struct ImportEntry {
    std::string path;
    std::string type = "file";              // "file" or "folder"
    std::string content{};                  // files only; UTF-8 text (it travels in JSON)
    std::optional<std::int64_t> mtimeNs{};  // absent: now (an existing folder keeps its own)
};

struct DeviceToken {
    std::string token;
    std::string deviceID;
};

enum class FaultKind {
    Status,     // reply `status` with `body`
    Drop,       // close the connection before handling, without a complete reply (*)
    DropAfter,  // handle the request, then close the connection the same way
    Truncate,   // handle it, send only `bytes` bytes of the body (-1: half), then close
    Delay,      // wait `delayMs`, then handle normally (a shutdown ends the wait: dropped)
};

// (*) The client receives only a reply head that promises a body, then the close, so
// libcurl reports a failed transfer (a bare close would make libcurl resend the request
// on a fresh connection without telling anyone). The request log shows status 0.
//
// Fires on the nth request (1-based, counted from now) whose method matches (empty: any)
// and whose decoded path contains a match of `pathRegex` (and, when `queryRegex` is given,
// whose decoded query, as name=value items joined by "&", one of it), and on the count - 1 matching
// requests after it (count 0: on all of them). Only the desktop API listener has faults.
struct FaultSpec {
    std::string method{};
    std::string pathRegex{};
    std::string queryRegex{};
    std::string bodyRegex{};
    int nth = 1;
    int count = 1;
    FaultKind kind = FaultKind::Status;
    int status = 500;
    std::string body{};
    int delayMs = 0;
    std::int64_t bytes = -1;
};

struct LoggedRequest {
    std::int64_t seq = 0;
    std::string method;
    std::string path;  // decoded
    std::vector<std::pair<std::string, std::string>> query;    // decoded, in order
    std::vector<std::pair<std::string, std::string>> headers;  // Authorization redacted
    bool authorization = false;                                // an Authorization header was sent
    nlohmann::json body;                                       // a JSON body, else null
    std::int64_t bodySize = 0;
    int clientPort = 0;  // the client's end of the connection: requests on one connection share it
    int status = 0;     // 0 when the connection was dropped
    std::string fault;  // kind of the fault applied, or empty
    std::optional<std::string> header(const std::string& name) const;  // case-insensitive
    std::optional<std::string> queryValue(const std::string& name) const;
};

class TestService {
public:
    explicit TestService(TestServiceOptions options = {});
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    const std::string& baseURL() const { return baseURL_; }    // "https://127.0.0.1:PORT/"
    const std::string& adminURL() const { return adminURL_; }  // "https://127.0.0.1:APORT/"
    const std::string& caFile() const { return caFile_; }
    int port() const { return port_; }
    const std::string& adminToken() const { return adminToken_; }  // for raw admin requests
    const std::filesystem::path& dataDir() const { return dataDir_; }
    std::string stderrText() const;
    // Stops the service now (SIGTERM, then SIGKILL after 10 s) and gives its exit status
    // (0 for a clean stop, -1 when it had to be killed or was already stopped). The data
    // folder stays until the handle is destroyed.
    int shutdown();
    // An HTTPS client for the desktop API that trusts the service's CA.
    std::unique_ptr<httplib::SSLClient> apiClient() const;

    // Accounts, shares, pairing, devices.
    std::string createUser(const std::string& name, std::int64_t quota, const std::string& password = "secret");
    void setQuota(const std::string& userID, std::int64_t quota);
    std::string createShare(const std::string& ownerID, const std::string& path, const std::string& granteeID,
                            const std::string& permission);
    void setSharePermission(const std::string& shareID, const std::string& permission);
    void removeShare(const std::string& shareID);
    void approvePairing(const std::string& userCode, const std::string& userID);
    DeviceToken issueDeviceToken(const std::string& userID, const std::string& deviceName);

    // A user's files, changed directly as another device would.
    std::string putFile(const std::string& userID, const std::string& path, const std::string& bytes,
                        std::int64_t mtimeNs);
    std::string makeFolder(const std::string& userID, const std::string& path, std::optional<std::int64_t> mtimeNs = {});
    // Adds or replaces all `items` in one request and one transaction, creating missing
    // parents: all or nothing (a bad path refuses the whole import with 400). For seeding
    // large trees; keep a request to about 10,000 items.
    void importTree(const std::string& userID, const std::vector<ImportEntry>& items);
    std::string move(const std::string& userID, const std::string& from, const std::string& to);
    void remove(const std::string& userID, const std::string& path);
    std::string readFile(const std::string& userID, const std::string& path);
    std::optional<RemoteItem> item(const std::string& userID, const std::string& path);
    std::vector<RemoteItem> list(const std::string& userID, const std::string& pathPrefix = "");

    // Faults and the request log of the desktop API.
    std::int64_t injectFault(const FaultSpec& fault);  // gives the fault's id
    std::int64_t faultFired(std::int64_t faultID);     // how often it has fired so far
    std::int64_t faultHolding(std::int64_t faultID);   // requests a delay fault holds right now
    // Waits until the delay fault holds `count` requests, that is until they have reached
    // the service and wait there for their reply; false when `timeout` ran out first.
    bool waitUntilHeld(std::int64_t faultID, std::int64_t count = 1,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));
    void clearFaults();
    std::vector<LoggedRequest> requestLog();
    void clearRequestLog();

private:
    void start(const TestServiceOptions& options);
    void stop() noexcept;  // shutdown(), then the temporary folders go
    nlohmann::json admin(const std::string& method, const std::string& path, const nlohmann::json& body);
    std::int64_t faultCounter(std::int64_t faultID, const char* name);
    httplib::Result adminRaw(const std::string& method, const std::string& target, const std::string& body,
                             const std::string& contentType);

    std::filesystem::path workDir_;
    std::filesystem::path dataDir_;
    bool ownsDataDir_ = true;
    int pid_ = -1;
    int port_ = 0;
    int adminPort_ = 0;
    std::string baseURL_;
    std::string adminURL_;
    std::string caFile_;
    std::string adminToken_;
};

}  // namespace zelu::testing
