// The log of desktop API requests, for tests to read back: method, path, the query
// decoded into ordered items, the headers (an Authorization value shows only as
// "Bearer <redacted>", with `authorization` telling that it was sent), the body when it
// is JSON, the client's port (one per connection), the reply status (0 when the
// connection was dropped) and the fault applied.
// Holds the newest 10000 requests. Thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace zelu::testserver {

// Marks a Content-Length the service added itself (see main.cpp); neither is logged.
inline const char* const impliedLengthHeader = "X-Zelu-Implied-Length";

class RequestLog {
public:
    // The log entry of a request, without its outcome.
    static nlohmann::json describe(const httplib::Request& req);
    void add(nlohmann::json entry, int status, const std::string& fault);
    nlohmann::json all() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::deque<nlohmann::json> entries_;
    std::int64_t nextSeq_ = 1;
};

}  // namespace zelu::testserver
