/*
 * Records requests as JSON entries in a bounded queue. The router calls `describe` before the
 * handler runs and `add` once the status is known, so entries stand in the order requests
 * finished, not arrived. `describe` touches no shared state and does its parsing outside the lock;
 * the other methods take `mutex_`.
 */
#include "RequestLog.h"

#include <strings.h>

#include "HttpSupport.h"

namespace zelu::testserver {
namespace {

constexpr std::size_t maxEntries = 10000;
constexpr std::size_t maxLoggedBody = 64 * 1024;

// httplib adds these to the request's headers; they were never sent.
bool isConnectionInfo(const std::string& name) {
    for (const char* n : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"})
        if (name == n) return true;
    return false;
}

}  // namespace

Json RequestLog::describe(const httplib::Request& req) {
    Json query = Json::array();
    for (const auto& [name, value] : requestQuery(req)) query.push_back(Json::array({name, value}));
    Json headers = Json::array();
    bool authorization = false;
    // Looked up before the loop, as the Content-Length may come ahead of its marker.
    bool impliedLength = req.has_header(impliedLengthHeader);
    for (const auto& [name, value] : req.headers) {
        if (isConnectionInfo(name) || strcasecmp(name.c_str(), impliedLengthHeader) == 0) continue;
        if (impliedLength && strcasecmp(name.c_str(), "Content-Length") == 0) continue;
        if (strcasecmp(name.c_str(), "Authorization") == 0) {
            authorization = true;
            bool bearer = value.rfind("Bearer ", 0) == 0;
            headers.push_back(Json::array({name, bearer ? "Bearer <redacted>" : "<redacted>"}));
        } else {
            headers.push_back(Json::array({name, value}));
        }
    }
    Json entry{{"method", req.method}, {"path", req.path},          {"query", query},
               {"headers", headers},   {"authorization", authorization}, {"body_size", req.body.size()},
               {"client_port", req.remote_port}};
    // A prefix test, so "application/json; charset=utf-8" counts too.
    bool json = req.get_header_value("Content-Type").rfind("application/json", 0) == 0;
    if (json && req.body.size() <= maxLoggedBody) {
        Json body = Json::parse(req.body, nullptr, false);
        // Malformed JSON shows as null, while a body that is too large or of another type leaves
        // no `body` key; `body_size` is there in either case.
        entry["body"] = body.is_discarded() ? Json(nullptr) : body;
    }
    return entry;
}

void RequestLog::add(Json entry, int status, const std::string& fault) {
    std::lock_guard lock(mutex_);
    // Numbered under the lock, so `seq` rises along the queue. `clear` does not reset it, so later
    // entries go on from the old count.
    entry["seq"] = nextSeq_++;
    entry["status"] = status;
    entry["fault"] = fault;
    entries_.push_back(std::move(entry));
    while (entries_.size() > maxEntries) entries_.pop_front();
}

Json RequestLog::all() const {
    std::lock_guard lock(mutex_);
    Json out = Json::array();
    for (const Json& e : entries_) out.push_back(e);
    return out;
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace zelu::testserver
