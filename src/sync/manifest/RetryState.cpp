/*
 * Turns the map of failed paths into a JSON file and back, and computes how long a path waits.
 * load() answers a missing or unparsable file with an empty map, while save() reports its failures
 * by throwing. toJSON() and fromJSON() must agree on the five member names, since fromJSON()
 * requires each of them.
 */
#include "sync/manifest/RetryState.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "service/StrictJson.h"
#include "sync/local/AtomicFile.h"

namespace zelu {

namespace {

constexpr std::int64_t firstDelaySeconds = 30;
constexpr std::int64_t longestDelaySeconds = longestRetryDelay.count();

nlohmann::json toJSON(const PathRetry& retry) {
    return {{"failures", retry.failures}, {"notBefore", retry.notBefore}, {"localSignature", retry.localSignature},
            {"remoteETag", retry.remoteETag}, {"detail", retry.detail}};
}

PathRetry fromJSON(const nlohmann::json& value) {
    const nlohmann::json& object = json::requireObject(value, "retry");
    PathRetry retry;
    // Clamped as 64 bits before narrowing to int: a stored 5000000000 becomes 1000, and a 0
    // becomes 1.
    retry.failures = int(std::clamp<std::int64_t>(json::requireInt(object, "failures"), 1, 1000));
    retry.notBefore = json::requireInt(object, "notBefore");
    retry.localSignature = json::requireString(object, "localSignature");
    retry.remoteETag = json::requireString(object, "remoteETag");
    retry.detail = json::requireString(object, "detail");
    return retry;
}

}  // namespace

std::chrono::seconds retryDelay(int failures) {
    std::int64_t delay = firstDelaySeconds;
    // Doubling stops at the first value past the limit, so no count can overflow it: 7 failures
    // give 1920 s, 8 reach 3840 and are cut to 3600.
    for (int i = 1; i < failures && delay < longestDelaySeconds; ++i) delay *= 2;
    return std::chrono::seconds(std::min(delay, longestDelaySeconds));
}

RetryStore::RetryStore(const std::filesystem::path& manifestFile) : file_(manifestFile.string() + ".retries") {}

// Records that do not read are dropped: the worst they cost is one request each.
RetryRecords RetryStore::load() const {
    RetryRecords records;
    std::ifstream in(file_, std::ios::binary);
    if (!in) return records;
    std::ostringstream text;
    text << in.rdbuf();
    try {
        const nlohmann::json document = json::parseObject(text.str());
        for (const auto& [key, value] : json::requireObjectMember(document, "paths").items()) {
            // The inner try confines a bad record to itself; a failure outside it gives up the
            // whole file.
            try {
                records.emplace(key, fromJSON(value));
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
        return {};
    }
    return records;
}

void RetryStore::save(const RetryRecords& records) const {
    if (records.empty()) {
        // A file already gone is the wanted result, so saving an empty map twice succeeds.
        if (::unlink(file_.c_str()) != 0 && errno != ENOENT)
            throw std::filesystem::filesystem_error("cannot remove file", file_, std::error_code(errno, std::generic_category()));
        return;
    }
    nlohmann::json paths = nlohmann::json::object();
    for (const auto& [key, retry] : records) paths[key] = toJSON(retry);
    // With `replace`, a key or detail that is not valid UTF-8 is written with replacement
    // characters instead of making dump() throw.
    writeFileAtomically(file_, nlohmann::json{{"paths", paths}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), 0600);
}

}  // namespace zelu
