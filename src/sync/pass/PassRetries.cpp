/*
 * Holds back paths whose last failure is too recent and works out the records for the next pass.
 * holdWaiting() comes first: it picks from the loaded records those that still apply and puts
 * those still waiting straight into next_. noteFailure() then goes on from the counts in
 * applying_, so without that first call every count would start again at 1. save() comes last, as
 * it compares the finished next_ with what was loaded.
 */
#include "sync/pass/PassRetries.h"

#include <algorithm>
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
    // An absent side gives an empty text, so a path missing on one side can still match its
    // record, and stops matching once an item appears there.
    const LocalItem* local = views.local().find(key);
    const RemoteItem* remote = views.remote().find(key);
    return {local ? local->signature() : std::string(), remote ? std::string(remote->etag) : std::string()};
}

bool stillApplies(const PathRetry& retry, const std::pair<std::string, std::string>& sides) {
    return retry.localSignature == sides.first && retry.remoteETag == sides.second;
}

// A time further off than the longest delay was set by a clock since put back: the path
// is due.
bool waits(const PathRetry& retry, std::int64_t now) {
    // If the longest delay were 100 s and now 1000, a record for 1100 would wait, while those for
    // 1000 and 1101 would both be due.
    return now < retry.notBefore && retry.notBefore - now <= longestRetryDelay.count();
}

void skipWaiting(const std::string& key, const std::string& shown, const PathRetry& retry, std::int64_t now,
                 PassLedger& ledger) {
    ledger.skip(key, shown, texts::retryLater(retry.detail, retry.notBefore - now), retry.detail);
}

}  // namespace

PassRetries::PassRetries(const SyncEngine& engine) : engine_(engine), stored_(engine.retryStore().load()) {}

void PassRetries::holdWaiting(const FirstViews& views, PassLedger& ledger) {
    const std::int64_t now = secondsSince1970(engine_.now());
    for (const auto& [key, retry] : stored_) {
        if (!stillApplies(retry, sidesAt(views, key))) continue;  // changed since: tried at once, counted afresh
        // Kept for due paths too: a new failure needs the old count, and a pass that ends early
        // puts the record back from here.
        applying_.emplace(key, retry);
        if (!waits(retry, now)) continue;
        next_.emplace(key, retry);
        skipWaiting(key, views.shownPath(key), retry, now, ledger);
    }
}

bool PassRetries::noneDue(const RetryRecords& records) const {
    const std::int64_t now = secondsSince1970(engine_.now());
    return std::all_of(records.begin(), records.end(), [now](const auto& record) { return waits(record.second, now); });
}

void PassRetries::tellWaiting(const RetryRecords& records, const std::map<std::string, std::string, std::less<>>& shown,
                              PassLedger& ledger) const {
    // The remaining seconds are passed on without asking waits(), so a record already due would
    // show zero or less; noneDue() rules that out beforehand.
    const std::int64_t now = secondsSince1970(engine_.now());
    for (const auto& [key, retry] : records) {
        const auto spelled = shown.find(key);
        skipWaiting(key, spelled != shown.end() ? spelled->second : key, retry, now, ledger);
    }
}

void PassRetries::noteFailure(const std::string& key, const std::string& detail, const FirstViews& views) {
    const auto sides = sidesAt(views, key);
    const auto before = applying_.find(key);
    PathRetry retry;
    // Counting from applying_ rather than next_ keeps repeats apart from new passes: a record with
    // 2 failures becomes 3, and stays 3 if the path is noted again in this pass.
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
