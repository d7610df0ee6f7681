// Shared checks of whole-pass tests: status lines and counters in comparable form, and a
// listing reply the tests can hand the client in place of the service's own.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sync/records/SyncRecords.h"
#include "testing/TestService.h"

namespace zelu::testing {

struct Counters {
    int up = 0, down = 0, del = 0, conf = 0, same = 0;
    bool operator==(const Counters&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Counters& c) {
    return out << "up " << c.up << " down " << c.down << " del " << c.del << " conf " << c.conf << " same " << c.same;
}

inline Counters countersOf(const SyncSummary& s) {
    return {s.uploaded, s.downloaded, s.deleted, s.conflicts, s.unchanged};
}

using Lines = std::vector<std::pair<std::string, std::string>>;  // (path, state + " | " + detail)

inline std::string line(const std::string& state, const std::string& detail = "") { return state + " | " + detail; }

inline Lines linesOf(const SyncSummary& s) {
    Lines lines;
    for (const FileSyncStatus& status : s.fileStatuses) lines.emplace_back(status.path, line(status.state, status.detail));
    return lines;
}

struct ListedEntry {
    std::string path;
    std::string type = "file";
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::string etag = "listed";
};

// The body of a tree reply listing `entries` in this order.
inline std::string treeReply(const std::vector<ListedEntry>& entries) {
    nlohmann::json list = nlohmann::json::array();
    for (const ListedEntry& e : entries)
        list.push_back({{"path", e.path}, {"type", e.type}, {"size_bytes", e.size}, {"mtime_ns", e.mtimeNs}, {"etag", e.etag}});
    return nlohmann::json{{"entries", list}, {"count", entries.size()}, {"user_id", "u"}, {"scope", "my_drive"}}.dump();
}

// A fault that answers the pass's first listing with `entries` instead of the real tree.
inline FaultSpec firstListingReplacedBy(const std::vector<ListedEntry>& entries) {
    FaultSpec fault;
    fault.method = "GET";
    fault.pathRegex = "/tree$";
    fault.status = 200;
    fault.body = treeReply(entries);
    return fault;
}

}  // namespace zelu::testing
