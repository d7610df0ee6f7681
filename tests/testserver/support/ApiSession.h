// ApiSession: a small HTTPS client of the desktop API for the service's own tests,
// speaking to a TestService with a device token (or none).
//
//   ApiSession api(svc, token);
//   Reply r = api.get("api/desktop/v1/tree", {{"path_prefix", "Docs"}});
//   EXPECT_EQ(r.status, 200);
//   r.json()["entries"] ...
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/TestService.h"

namespace zelu::testing {

using Json = nlohmann::json;
using Items = std::vector<std::pair<std::string, std::string>>;

struct Reply {
    int status = 0;  // 0: no HTTP reply (transport failure)
    std::string body;
    std::string error;  // transport failure text
    std::vector<std::pair<std::string, std::string>> headers;
    Json json() const;                  // the body as JSON (null when it is not JSON)
    std::string detail() const;         // the "detail" of a JSON body, or ""
};

class ApiSession {
public:
    ApiSession(const TestService& svc, std::optional<std::string> token = std::nullopt);

    Reply get(const std::string& path, const Items& query = {}, const Items& headers = {}) const;
    Reply post(const std::string& path, const Json& body, const Items& headers = {}) const;
    Reply postEmpty(const std::string& path) const;
    Reply put(const std::string& path, const std::string& bytes, const Items& headers = {}) const;
    Reply del(const std::string& path, const Items& query = {}, const Items& headers = {}) const;
    // Any method, body and content type, for tests that need the raw exchange.
    Reply send(const std::string& method, const std::string& target, const std::string& body,
               const std::string& contentType, const Items& headers) const;

    // Convenience wrappers of common sequences; each asserts nothing, it returns the reply.
    Reply tree(const std::optional<std::string>& shareID = std::nullopt, const std::string& prefix = "") const;
    Reply mkdir(const std::string& path, const std::optional<std::string>& shareID = std::nullopt) const;
    Reply uploadInit(const std::string& path, std::int64_t size, std::int64_t mtimeNs,
                     const std::optional<std::string>& ifMatch, const std::optional<std::string>& shareID = std::nullopt) const;
    // Runs a whole upload; gives the last failing reply, or the completion's.
    Reply upload(const std::string& path, const std::string& bytes, std::int64_t mtimeNs,
                 const std::optional<std::string>& ifMatch, const std::optional<std::string>& shareID = std::nullopt) const;

private:
    const TestService& svc_;
    std::optional<std::string> token_;
};

std::string encodeQuery(const Items& query);
// The tree reply's entries as path -> entry.
std::vector<std::string> entryPaths(const Reply& treeReply);
std::optional<Json> entryAt(const Reply& treeReply, const std::string& path);

}  // namespace zelu::testing
