/*
 * Keeps an ordered list of fault rules and decides for each request which one fires. add()
 * compiles and numbers a rule, match() updates the counters and returns a copy of the chosen
 * fault, and hold() blocks the calling thread for a delay. Acting on the fault's kind is left to
 * the caller. One mutex guards the rules, their counters and the release flag.
 */
#include "Faults.h"

#include <strings.h>

#include <algorithm>

#include "HttpError.h"
#include "HttpSupport.h"
#include "ServerTexts.h"

namespace zelu::testserver {
namespace {

const std::vector<std::string> kinds = {"status", "drop", "drop_after", "truncate", "delay"};

}  // namespace

// Only "kind" is required; other absent members take defaults. The id and the counters are not
// read, so a fault starts with all of them at zero.
Fault FaultTable::fromJSON(const Json& body) {
    Fault f;
    f.method = optionalString(body, "method").value_or("");
    f.pathRegex = optionalString(body, "path_regex").value_or("");
    f.queryRegex = optionalString(body, "query_regex").value_or("");
    f.bodyRegex = optionalString(body, "body_regex").value_or("");
    f.nth = optionalInt(body, "nth").value_or(1);
    f.count = optionalInt(body, "count").value_or(1);
    f.kind = requireString(body, "kind");
    f.status = static_cast<int>(optionalInt(body, "status").value_or(500));
    f.body = optionalString(body, "body").value_or("");
    f.delayMs = optionalInt(body, "delay_ms").value_or(0);
    f.bytes = optionalInt(body, "bytes").value_or(-1);
    if (std::find(kinds.begin(), kinds.end(), f.kind) == kinds.end()) throw HttpError(400, texts::badFaultKind);
    if (f.nth < 1) throw HttpError(400, texts::missingField("nth"));
    if (f.count < 0) throw HttpError(400, texts::missingField("count"));
    if (f.status < 100 || f.status > 599) throw HttpError(400, texts::missingField("status"));
    // The longest delay accepted is 600000 ms, ten minutes.
    if (f.delayMs < 0 || f.delayMs > 600000) throw HttpError(400, texts::missingField("delay_ms"));
    return f;
}

Json FaultTable::toJSON(const Fault& f) {
    return Json{{"fault_id", f.id},   {"method", f.method}, {"path_regex", f.pathRegex}, {"query_regex", f.queryRegex}, {"body_regex", f.bodyRegex}, {"nth", f.nth},
                {"count", f.count},   {"kind", f.kind},     {"status", f.status},        {"body", f.body},
                {"delay_ms", f.delayMs}, {"bytes", f.bytes}, {"seen", f.seen},           {"fired", f.fired},
                {"held", f.held}};
}

std::int64_t FaultTable::add(Fault fault) {
    // Compiled before the lock is taken: a bad pattern throws with the table unchanged, and
    // compiling does not block matching.
    std::regex regex, queryRegex, bodyRegex;
    try {
        regex = std::regex(fault.pathRegex, std::regex::ECMAScript);
        queryRegex = std::regex(fault.queryRegex, std::regex::ECMAScript);
        bodyRegex = std::regex(fault.bodyRegex, std::regex::ECMAScript);
    } catch (const std::regex_error&) {
        throw HttpError(400, texts::badRegex);
    }
    std::lock_guard lock(mutex_);
    // clear() does not restart the numbering, so a request still held for a removed rule cannot
    // change the counter of a newer one.
    fault.id = nextID_++;
    rules_.push_back(Rule{fault, std::move(regex), std::move(queryRegex), std::move(bodyRegex)});
    return fault.id;
}

void FaultTable::clear() {
    std::lock_guard lock(mutex_);
    rules_.clear();
}

std::vector<Fault> FaultTable::all() const {
    std::lock_guard lock(mutex_);
    std::vector<Fault> out;
    for (const Rule& r : rules_) out.push_back(r.fault);
    return out;
}

std::optional<Fault> FaultTable::match(const std::string& method, const std::string& path, const std::string& query,
                                       const std::string& body) {
    std::lock_guard lock(mutex_);
    std::optional<Fault> chosen;
    for (Rule& r : rules_) {
        Fault& f = r.fault;
        bool methodMatches = f.method.empty() || f.method == "*" || strcasecmp(f.method.c_str(), method.c_str()) == 0;
        // The pattern may match anywhere in the path, so "/files" also hits "/v1/files/7"; anchor
        // it with ^ and $ for an exact match.
        if (!methodMatches || !std::regex_search(path, r.regex)) continue;
        if (!f.queryRegex.empty() && !std::regex_search(query, r.queryRegex)) continue;
        if (!f.bodyRegex.empty() && !std::regex_search(body, r.bodyRegex)) continue;
        ++f.seen;
        // With nth 3 and count 2, requests 1 and 2 pass, 3 and 4 fire, and 5 passes because fired
        // has reached 2.
        bool active = f.seen >= f.nth && (f.count == 0 || f.fired < f.count);
        // The earliest added active rule wins. The loop goes on so that later rules still count
        // the request as seen; their fired count stays, so they remain due for a later request.
        if (active && !chosen) {
            ++f.fired;
            chosen = f;
        }
    }
    return chosen;
}

bool FaultTable::hold(std::int64_t id, std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    countHeld(id, +1);
    // Waiting gives up the mutex, so other requests can match meanwhile. The predicate ignores
    // spurious wake-ups and, as releasing_ is never set back, ends a hold begun after release() at
    // once.
    const bool released = released_.wait_for(lock, delay, [this] { return releasing_; });
    countHeld(id, -1);
    return !released;
}

void FaultTable::release() {
    {
        std::lock_guard lock(mutex_);
        releasing_ = true;
    }
    // Notified after unlocking, so a woken thread need not wait for this one to give up the mutex.
    released_.notify_all();
}

// The rule is looked up afresh each time: clear() may have removed it meanwhile.
void FaultTable::countHeld(std::int64_t id, int change) {
    for (Rule& r : rules_)
        if (r.fault.id == id) r.fault.held += change;
}

}  // namespace zelu::testserver
