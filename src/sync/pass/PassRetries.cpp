#include "sync/pass/PassRetries.h"

#include <chrono>
#include <exception>

#include "service/LogHook.h"
#include "sync/SyncEngine.h"
#include "sync/pass/FirstViews.h"
#include "sync/pass/PassLedger.h"
#include "sync/records/SyncTexts.h"

namespace zelu {

namespace {

std::int64_t secondsSince1970(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

// What the two sides show at `key` now, in the form a record keeps.
std::pair<std::string, std::string> sidesAt(const FirstViews& views, const std::string& key) {
    const LocalItem* local = views.local().find(key);
    const RemoteItem* remote = views.remote().find(key);
    return {local ? local->signature() : std::string(), remote ? std::string(remote->etag) : std::string()};
}

bool stillApplies(const PathRetry& retry, const std::pair<std::string, std::string>& sides) {
    return retry.localSignature == sides.first && retry.remoteETag == sides.second;
}

}  // namespace

PassRetries::PassRetries(const SyncEngine& engine) : engine_(engine), stored_(engine.retryStore().load()) {}

void PassRetries::holdWaiting(const FirstViews& views, PassLedger& ledger) {
    const std::int64_t now = secondsSince1970(engine_.now());
    for (const auto& [key, retry] : stored_) {
        if (!stillApplies(retry, sidesAt(views, key))) continue;  // changed since: tried at once, counted afresh
        applying_.emplace(key, retry);
        // A time further off than the longest delay was set by a clock since put back:
        // the path is due.
        if (now >= retry.notBefore || retry.notBefore - now > longestRetryDelay.count()) continue;
        next_.emplace(key, retry);
        ledger.skip(key, views.shownPath(key), texts::retryLater(retry.detail, retry.notBefore - now), retry.detail);
    }
}

void PassRetries::noteFailure(const std::string& key, const std::string& detail, const FirstViews& views) {
    const auto sides = sidesAt(views, key);
    const auto before = applying_.find(key);
    PathRetry retry;
    retry.failures = before != applying_.end() ? before->second.failures + 1 : 1;
    retry.notBefore = secondsSince1970(engine_.now() + retryDelay(retry.failures));
    retry.localSignature = sides.first;
    retry.remoteETag = sides.second;
    retry.detail = detail;
    next_.insert_or_assign(key, std::move(retry));
}

void PassRetries::save(bool passWentThrough) noexcept {
    if (!passWentThrough)
        for (const auto& [key, retry] : applying_) next_.emplace(key, retry);  // what this pass noted comes first
    if (next_ == stored_) return;
    try {
        engine_.retryStore().save(next_);
    } catch (const std::exception& e) {
        logLine(LogLevel::Warning, "sync", std::string("retry records not written: ") + e.what());
    }
}

}  // namespace zelu
