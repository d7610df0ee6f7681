// Faults injected into the desktop API for tests. A fault matches requests by method
// (empty or "*" for any, compared without case), by a regular expression searched
// in the decoded path and, when given, by one searched in the decoded query (its items
// as name=value joined by "&") and by one searched in the request's body (a JSON body's
// text, or a chunk's bytes: a test can fail the requests of one file); it fires on the nth matching request counted from when it was
// added, and on the `count` - 1 matching requests after that (count 0: every one).
//
// Kinds:
//   status     reply `status` with `body` (content type JSON when the body parses as JSON)
//   drop       close the connection before the request is handled, without a complete
//              reply (only a reply head promising a body that never comes, so clients
//              report a failed transfer instead of silently resending)
//   drop_after handle the request, then close the connection the same way
//   truncate   handle it, then send only `bytes` bytes of the body (default half) and close
//   delay      wait `delay_ms`, then handle it normally; a stop of the service ends the
//              wait at once and the connection is dropped instead (see release())
//
// `held` counts the requests a delay fault is holding right now, so a test can see that
// its request reached the service before it acts on the request in flight.
//
// Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelu::testserver {

struct Fault {
    std::int64_t id = 0;
    std::string method;
    std::string pathRegex;
    std::string queryRegex;  // empty: any query
    std::string bodyRegex;   // empty: any body
    std::int64_t nth = 1;
    std::int64_t count = 1;
    std::string kind;
    int status = 500;
    std::string body;
    std::int64_t delayMs = 0;
    std::int64_t bytes = -1;
    std::int64_t seen = 0;
    std::int64_t fired = 0;
    std::int64_t held = 0;
};

class FaultTable {
public:
    // Reads a fault from its JSON form; throws HttpError 400 when it is not valid.
    static Fault fromJSON(const nlohmann::json& body);
    static nlohmann::json toJSON(const Fault& fault);

    std::int64_t add(Fault fault);
    void clear();
    std::vector<Fault> all() const;
    // The fault to apply to this request, if any; counts the request for every fault it matches.
    std::optional<Fault> match(const std::string& method, const std::string& path, const std::string& query,
                               const std::string& body);
    // Holds a request that the delay fault `id` matched for `delay`, counted in its `held`.
    // False when release() ended the hold: the request is not to be handled.
    bool hold(std::int64_t id, std::chrono::milliseconds delay);
    // Ends every hold now and every later one at once: the service is stopping, and a
    // held request would otherwise keep its connection's thread, and so the stop, waiting.
    void release();

private:
    struct Rule {
        Fault fault;
        std::regex regex;
        std::regex queryRegex;
        std::regex bodyRegex;
    };
    void countHeld(std::int64_t id, int change);

    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool releasing_ = false;
    std::vector<Rule> rules_;
    std::int64_t nextID_ = 1;
};

}  // namespace zelu::testserver
