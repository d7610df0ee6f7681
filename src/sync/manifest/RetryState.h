// The paths of a binding whose requests failed in earlier passes, with when each may be
// tried again: kept in a file of its own beside the manifest (the manifest's name +
// ".retries"), so that the delays survive a restart.
//
// A path that fails in consecutive passes waits longer each time (retryDelay(): 30 s,
// 1 min, 2 min, ... up to an hour), so one bad file costs neither a request every pass
// nor more than an hour's wait once the service mends it. Each record keeps what the
// two sides showed when the path failed (`localSignature`, `remoteETag`, empty for a
// side without the path); when either differs, the record no longer applies and the
// path is tried at once.
//
//   RetryStore store(manifestFile);
//   RetryRecords records = store.load();            // never fails; a bad file is no file
//   if (auto r = records.find(key); r != records.end() && now < r->second.notBefore) hold(key);
//   store.save(records);                             // removes the file when empty
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace zelu {

struct PathRetry {
    int failures = 0;            // consecutive passes the path failed in
    std::int64_t notBefore = 0;  // seconds since 1970: no request for the path before then
    std::string localSignature;  // what the local side showed when it failed; empty: nothing
    std::string remoteETag;      // the same for the remote side
    std::string detail;          // the failure's text, for the line of a path held back
    bool operator==(const PathRetry&) const = default;
};

// By path key.
using RetryRecords = std::map<std::string, PathRetry, std::less<>>;

// The wait after the `failures`-th failure in a row: 30 s doubled each time, at most
// longestRetryDelay.
inline constexpr std::chrono::seconds longestRetryDelay{3600};
std::chrono::seconds retryDelay(int failures);

class RetryStore {
public:
    explicit RetryStore(const std::filesystem::path& manifestFile);
    const std::filesystem::path& file() const { return file_; }

    RetryRecords load() const;
    // Writes the records atomically, or removes the file when there are none. Throws
    // filesystem_error.
    void save(const RetryRecords& records) const;

private:
    std::filesystem::path file_;
};

}  // namespace zelu
