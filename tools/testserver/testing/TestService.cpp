/*
 * Runs the zelu-testserver executable as a child process and steers it from tests. Construction
 * makes a temporary work folder, forks and executes the service, and reads its standard output up
 * to the "ready" line, which yields the URLs, the CA file and the admin token that later calls
 * need. The control methods then turn their arguments into HTTPS requests to the admin listener
 * and the JSON replies into plain structs, mostly through admin(), or through adminRaw() where
 * file bytes are carried. Failed requests surface as TestServiceError, with the HTTP status if
 * there was a reply. Stopping ends the child first and then deletes the work folder, logs
 * included.
 */
#include "testing/TestService.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef ZELU_TESTSERVER_BINARY
#error "ZELU_TESTSERVER_BINARY must name the zelu-testserver executable"
#endif

namespace zelu::testing {
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// A file that cannot be opened reads as an empty string. start() relies on this: a missing token
// file shows up as an empty token in its final check.
std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path makeWorkDir() {
    const char* tmp = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelu-testserver-XXXXXX";
    // mkdtemp() writes the chosen name over the X characters, so it needs a writable,
    // zero-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw TestServiceError("cannot create a temporary folder");
    return fs::path(buf.data());
}

std::string percentEncode(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a negative char is undefined for isalnum() and would index
    // digits out of range. A space (0x20) becomes %20, and "/" becomes %2F, so an encoded id stays
    // a single path segment.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

// Only values are encoded, so names must already be fit for a URL. {"user_id", "u1"} and {"path",
// "a b"} give "?user_id=u1&path=a%20b"; an empty list gives an empty string.
std::string query(std::initializer_list<std::pair<std::string, std::string>> items) {
    std::string out;
    for (const auto& [name, value] : items) out += (out.empty() ? "?" : "&") + name + "=" + percentEncode(value);
    return out;
}

int portOf(const std::string& url) {
    std::size_t colon = url.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(url.c_str() + colon + 1);
}

const char* faultKindName(FaultKind kind) {
    switch (kind) {
    case FaultKind::Status: return "status";
    case FaultKind::Drop: return "drop";
    case FaultKind::DropAfter: return "drop_after";
    case FaultKind::Truncate: return "truncate";
    case FaultKind::Delay: return "delay";
    }
    // Reached only by a value outside the enum. With no default case above, the compiler can warn
    // when a new kind lacks a name.
    return "status";
}

// A missing key or a wrong type throws nlohmann's own exception, not TestServiceError.
RemoteItem itemFromJSON(const Json& j) {
    return RemoteItem{j.at("path").get<std::string>(), j.at("type").get<std::string>(),
                      j.at("size_bytes").get<std::int64_t>(), j.at("mtime_ns").get<std::int64_t>(),
                      j.at("etag").get<std::string>()};
}

// Expects an array of two-element arrays, such as [["a","1"],["a","2"]]. A list of pairs keeps the
// order and repeated names, which a map would lose.
std::vector<std::pair<std::string, std::string>> pairsFromJSON(const Json& j) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Json& p : j) out.emplace_back(p.at(0).get<std::string>(), p.at(1).get<std::string>());
    return out;
}

}  // namespace

std::optional<std::string> LoggedRequest::header(const std::string& name) const {
    // Header names compare without regard to case. The lengths must match first, or a logged
    // "Content" would pass for "Content-Length", as only n.size() characters are compared. Of
    // repeated headers the first wins.
    for (const auto& [n, v] : headers)
        if (n.size() == name.size() && ::strncasecmp(n.c_str(), name.c_str(), n.size()) == 0) return v;
    return std::nullopt;
}

// Names are case-sensitive here. A parameter present without a value gives an empty string, an
// absent one nullopt.
std::optional<std::string> LoggedRequest::queryValue(const std::string& name) const {
    for (const auto& [n, v] : query)
        if (n == name) return v;
    return std::nullopt;
}

TestService::TestService(TestServiceOptions options) {
    workDir_ = makeWorkDir();
    ownsDataDir_ = options.dataDir.empty();
    // A folder made here lies inside workDir_ and disappears with it. One given by the caller is
    // left in place by stop(), so a later service can start on the same data.
    dataDir_ = ownsDataDir_ ? workDir_ / "data" : options.dataDir;
    try {
        start(options);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the child and the
        // work folder must be cleaned up here.
        stop();
        throw;
    }
}

TestService::~TestService() { stop(); }

void TestService::start(const TestServiceOptions& options) {
    std::vector<std::string> args = {ZELU_TESTSERVER_BINARY, "--data", dataDir_.string(), "--chunk-size",
                                     std::to_string(options.chunkSize)};
    if (!options.demoUser.empty()) args.insert(args.end(), {"--demo-user", options.demoUser});
    if (!options.listingETags) args.insert(args.end(), {"--listing-etags", "off"});
    // argv points into the strings of args, which must not change from here on. These and errPath
    // are built before the fork because the child must not allocate memory.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string errPath = (workDir_ / "stderr.log").string();

    int out[2];
    // Close-on-exec drops both pipe ends in the service. The copy that dup2() places on descriptor
    // 1 does not inherit the flag and stays open.
    if (::pipe2(out, O_CLOEXEC) != 0) throw TestServiceError("pipe failed");
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw TestServiceError("fork failed");
    if (pid_ == 0) {
        // Only async-signal-safe calls until exec. The service dies with the test process.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl() took effect, its death signal would never come. A
        // changed parent id reveals that case.
        if (::getppid() != parent) ::_exit(127);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out[1], 1);
        // If the log cannot be opened, the service keeps the test's own stderr.
        if (err >= 0) ::dup2(err, 2);
        // The signal mask survives exec, so it is cleared rather than passing on what the test
        // thread has blocked.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);

    std::string text;
    auto deadline = std::chrono::steady_clock::now() + options.startTimeout;
    bool ready = false;
    // The parent has closed its write end, so a service that exits early ends the read at once
    // instead of using up the timeout.
    while (!ready) {
        // Recomputed on each round, so output that trickles in cannot extend the deadline. Once no
        // time is left, r and n become 0 and the loop ends.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{out[0], POLLIN, 0};
        int r = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (r < 0 && errno == EINTR) continue;
        char buf[4096];
        ssize_t n = r > 0 ? ::read(out[0], buf, sizeof buf) : 0;
        if (n <= 0) break;  // timeout, or the service exited
        text.append(buf, static_cast<std::size_t>(n));
        // "ready" must be a whole line, either the first or one after a newline. The search covers
        // all text so far, because one read may end in "rea" and the next begin with "dy".
        ready = text.find("\nready\n") != std::string::npos || text.rfind("ready\n", 0) == 0;
    }
    ::close(out[0]);
    // The log goes into the message now, since the constructor's handler deletes the work folder
    // before the test sees the exception.
    if (!ready)
        throw TestServiceError("zelu-testserver did not become ready. stdout:\n" + text + "\nstderr:\n" +
                               readText(errPath));

    std::istringstream lines(text);
    std::string tokenFile;
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first "=", so a value may contain more of them. Lines without one, such as
        // "ready", are skipped, and unknown keys are ignored.
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "url") baseURL_ = value;
        else if (key == "admin") adminURL_ = value;
        else if (key == "ca") caFile_ = value;
        else if (key == "admin_token_file") tokenFile = value;
    }
    // The service ends the token file with a newline, which must not get into the Authorization
    // header.
    adminToken_ = readText(tokenFile);
    while (!adminToken_.empty() && (adminToken_.back() == '\n' || adminToken_.back() == '\r')) adminToken_.pop_back();
    // Drops the final slash. For an empty URL, size() - 1 wraps around to npos, substr() returns
    // an empty string and the port is 0; the check below then reports it.
    port_ = portOf(baseURL_.substr(0, baseURL_.size() - 1));
    adminPort_ = portOf(adminURL_.substr(0, adminURL_.size() - 1));
    if (baseURL_.empty() || adminURL_.empty() || caFile_.empty() || adminToken_.empty())
        throw TestServiceError("zelu-testserver printed an unexpected start-up text:\n" + text);
}

// Returns the service's exit status, or -1 if none is running, it was ended by a signal or it had
// to be killed.
int TestService::shutdown() {
    // This guard is vital: kill() with pid -1 would signal every process the user may signal, and
    // with 0 the test's own process group.
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    bool killed = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // waitpid() returns 0 while the child is still running. After ten seconds SIGKILL follows, and
    // the blocking wait then collects the child so that no zombie remains.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            killed = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Makes a second call, such as the destructor's after an explicit shutdown(), return at once.
    pid_ = -1;
    return !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void TestService::stop() noexcept {
    shutdown();
    // The error_code overload keeps a failed removal from throwing, which would terminate the
    // program in a noexcept function.
    std::error_code ec;
    if (!workDir_.empty()) fs::remove_all(workDir_, ec);
}

// Readable after shutdown() too, but empty once stop() has removed the work folder.
std::string TestService::stderrText() const { return readText(workDir_ / "stderr.log"); }

// Each call returns a new client, checked against the CA file the service printed. It carries no
// token, so the caller must add a device's own.
std::unique_ptr<httplib::SSLClient> TestService::apiClient() const {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port_);
    client->set_ca_cert_path(caFile_.c_str());
    client->enable_server_certificate_verification(true);
    client->set_connection_timeout(10);
    client->set_read_timeout(60);
    return client;
}

// A transport failure is returned in the Result, not thrown. Any method besides GET, POST and PUT
// is sent as DELETE, and the body is used only for POST and PUT.
httplib::Result TestService::adminRaw(const std::string& method, const std::string& target, const std::string& body,
                                      const std::string& contentType) {
    httplib::SSLClient client("127.0.0.1", adminPort_);
    client.set_ca_cert_path(caFile_.c_str());
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(10);
    client.set_read_timeout(60);
    client.set_bearer_token_auth(adminToken_.c_str());
    if (method == "GET") return client.Get(target.c_str());
    if (method == "POST") return client.Post(target.c_str(), body, contentType.c_str());
    if (method == "PUT") return client.Put(target.c_str(), body, contentType.c_str());
    return client.Delete(target.c_str());
}

Json TestService::admin(const std::string& method, const std::string& target, const Json& body) {
    // A null body is sent as no text at all; dump() would turn it into the word "null".
    auto res = adminRaw(method, target, body.is_null() ? std::string() : body.dump(), "application/json");
    if (!res) throw TestServiceError(method + " " + target + ": " + httplib::to_string(res.error()));
    // The status travels in the exception, which is how item() recognises a 404.
    if (res->status < 200 || res->status > 299)
        throw TestServiceError(method + " " + target + " -> " + std::to_string(res->status) + ": " + res->body,
                               res->status);
    // Even a successful reply must hold JSON: an empty body makes parse() throw nlohmann's
    // exception.
    return Json::parse(res->body);
}

std::string TestService::createUser(const std::string& name, std::int64_t quota, const std::string& password) {
    // nlohmann builds an object from such a brace list only because each element is a pair that
    // starts with a string.
    return admin("POST", "/users", Json{{"name", name}, {"quota", quota}, {"password", password}})
        .at("user_id")
        .get<std::string>();
}

void TestService::setQuota(const std::string& userID, std::int64_t quota) {
    admin("PUT", "/users/" + percentEncode(userID), Json{{"quota", quota}});
}

std::string TestService::createShare(const std::string& ownerID, const std::string& path,
                                     const std::string& granteeID, const std::string& permission) {
    Json body{{"owner_id", ownerID}, {"path", path}, {"grantee_id", granteeID}, {"permission", permission}};
    return admin("POST", "/shares", body).at("share_id").get<std::string>();
}

void TestService::setSharePermission(const std::string& shareID, const std::string& permission) {
    admin("PUT", "/shares/" + percentEncode(shareID), Json{{"permission", permission}});
}

void TestService::removeShare(const std::string& shareID) {
    admin("DELETE", "/shares/" + percentEncode(shareID), nullptr);
}

void TestService::approvePairing(const std::string& userCode, const std::string& userID) {
    admin("POST", "/pairings/approve", Json{{"user_code", userCode}, {"user_id", userID}});
}

DeviceToken TestService::issueDeviceToken(const std::string& userID, const std::string& deviceName) {
    Json r = admin("POST", "/devices", Json{{"user_id", userID}, {"device_name", deviceName}});
    return DeviceToken{r.at("token").get<std::string>(), r.at("device_id").get<std::string>()};
}

std::string TestService::putFile(const std::string& userID, const std::string& path, const std::string& bytes,
                                 std::int64_t mtimeNs) {
    std::string target =
        "/files" + query({{"user_id", userID}, {"path", path}, {"mtime_ns", std::to_string(mtimeNs)}});
    // Bypasses admin() because the body is the file's raw bytes, so the path and time travel in
    // the query. Only status 200 counts as success here, not the whole 2xx range.
    auto res = adminRaw("PUT", target, bytes, "application/octet-stream");
    if (!res) throw TestServiceError("PUT " + target + ": " + httplib::to_string(res.error()));
    if (res->status != 200)
        throw TestServiceError("PUT " + target + " -> " + std::to_string(res->status) + ": " + res->body, res->status);
    return Json::parse(res->body).at("etag").get<std::string>();
}

std::string TestService::makeFolder(const std::string& userID, const std::string& path,
                                    std::optional<std::int64_t> mtimeNs) {
    Json body{{"user_id", userID}, {"path", path}};
    // The key is left out when no time is given, so that the service can tell this from a time of
    // 0.
    if (mtimeNs) body["mtime_ns"] = *mtimeNs;
    return admin("POST", "/folders", body).at("etag").get<std::string>();
}

// Sends all items in one request. Content travels as a JSON string, and dump() throws on invalid
// UTF-8, so arbitrary bytes need putFile().
void TestService::importTree(const std::string& userID, const std::vector<ImportEntry>& items) {
    Json body = Json::array();
    for (const ImportEntry& e : items) {
        Json j{{"path", e.path}, {"type", e.type}};
        if (e.type == "file") j["content"] = e.content;
        if (e.mtimeNs) j["mtime_ns"] = *e.mtimeNs;
        body.push_back(std::move(j));
    }
    admin("POST", "/users/" + percentEncode(userID) + "/import", body);
}

std::string TestService::move(const std::string& userID, const std::string& from, const std::string& to) {
    return admin("POST", "/move", Json{{"user_id", userID}, {"from", from}, {"to", to}}).at("etag").get<std::string>();
}

void TestService::remove(const std::string& userID, const std::string& path) {
    admin("DELETE", "/items" + query({{"user_id", userID}, {"path", path}}), nullptr);
}

std::string TestService::readFile(const std::string& userID, const std::string& path) {
    std::string target = "/files" + query({{"user_id", userID}, {"path", path}});
    // Returns the reply as it came; admin() would try to parse the file's content as JSON.
    auto res = adminRaw("GET", target, "", "");
    if (!res) throw TestServiceError("GET " + target + ": " + httplib::to_string(res.error()));
    if (res->status != 200)
        throw TestServiceError("GET " + target + " -> " + std::to_string(res->status) + ": " + res->body, res->status);
    return res->body;
}

std::optional<RemoteItem> TestService::item(const std::string& userID, const std::string& path) {
    try {
        return itemFromJSON(admin("GET", "/items" + query({{"user_id", userID}, {"path", path}}), nullptr));
    } catch (const TestServiceError& e) {
        // Only a 404 means that there is no item. Other failures must reach the test rather than
        // pass for an absent file.
        if (e.status() == 404) return std::nullopt;
        throw;
    }
}

std::vector<RemoteItem> TestService::list(const std::string& userID, const std::string& pathPrefix) {
    Json r = admin("GET", "/tree" + query({{"user_id", userID}, {"path_prefix", pathPrefix}}), nullptr);
    std::vector<RemoteItem> out;
    for (const Json& e : r.at("entries")) out.push_back(itemFromJSON(e));
    return out;
}

std::int64_t TestService::injectFault(const FaultSpec& f) {
    // The same keys are sent whatever the kind. The returned id is what faultFired(),
    // faultHolding() and waitUntilHeld() look up.
    Json body{{"method", f.method}, {"path_regex", f.pathRegex}, {"query_regex", f.queryRegex}, {"body_regex", f.bodyRegex}, {"nth", f.nth},      {"count", f.count},
              {"kind", faultKindName(f.kind)}, {"status", f.status}, {"body", f.body}, {"delay_ms", f.delayMs},
              {"bytes", f.bytes}};
    return admin("POST", "/faults", body).at("fault_id").get<std::int64_t>();
}

std::int64_t TestService::faultCounter(std::int64_t faultID, const char* name) {
    // The reply needs a name: looping over admin(...).at("faults") directly would leave the loop
    // with a reference into a destroyed temporary before C++23.
    const Json reply = admin("GET", "/faults", nullptr);
    for (const Json& f : reply.at("faults"))
        if (f.at("fault_id").get<std::int64_t>() == faultID) return f.at(name).get<std::int64_t>();
    // An unknown id throws instead of reading as 0, so a test cannot mistake it for a fault that
    // has not fired.
    throw TestServiceError("no fault with id " + std::to_string(faultID));
}

std::int64_t TestService::faultFired(std::int64_t faultID) { return faultCounter(faultID, "fired"); }

std::int64_t TestService::faultHolding(std::int64_t faultID) { return faultCounter(faultID, "held"); }

bool TestService::waitUntilHeld(std::int64_t faultID, std::int64_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The count is read before the clock, so even a zero timeout checks once. Each round is a full
    // admin request, so the wait can overrun by the length of one.
    while (faultHolding(faultID) < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void TestService::clearFaults() { admin("DELETE", "/faults", nullptr); }

std::vector<LoggedRequest> TestService::requestLog() {
    std::vector<LoggedRequest> out;
    const Json reply = admin("GET", "/log", nullptr);
    for (const Json& e : reply.at("requests")) {
        LoggedRequest r;
        r.seq = e.at("seq").get<std::int64_t>();
        r.method = e.at("method").get<std::string>();
        r.path = e.at("path").get<std::string>();
        r.query = pairsFromJSON(e.at("query"));
        r.headers = pairsFromJSON(e.at("headers"));
        r.authorization = e.at("authorization").get<bool>();
        // The body is the one optional key, and its absence gives a null JSON value. A missing
        // other key throws.
        r.body = e.contains("body") ? e.at("body") : Json();
        r.bodySize = e.at("body_size").get<std::int64_t>();
        r.clientPort = e.at("client_port").get<int>();
        r.status = e.at("status").get<int>();
        r.fault = e.at("fault").get<std::string>();
        out.push_back(std::move(r));
    }
    return out;
}

void TestService::clearRequestLog() { admin("DELETE", "/log", nullptr); }

}  // namespace zelu::testing
