// The sync engine's value records and the manifest file format.
//
// LocalEntry is one item of a local scan; BaselineEntry is how a path looked on both
// sides after the last pass; PendingUpload is a chunked upload begun and not completed;
// SyncManifest holds both maps and is the content of a binding's manifest file.
// SyncSummary is the result of one pass and FileSyncStatus one line of its status list.
//
//   SyncManifest m = SyncManifest::fromJSON(text);   // all or nothing; throws JSONDecodingError
//   std::string compact = m.toJSON();
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sync/records/FileSyncStatus.h"
#include "sync/records/StatusLines.h"

namespace zelu {

struct LocalEntry {
    std::string path;  // relative to the root, "/"-separated, as spelled on disk
    bool isDirectory = false;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;

    // "d" or "f", ":", size, ":", mtimeNs, e.g. f:12:345
    std::string signature() const { return localSignature(isDirectory, size, mtimeNs); }
    static std::string localSignature(bool isDirectory, std::int64_t size, std::int64_t mtimeNs);
    bool operator==(const LocalEntry&) const = default;
};

struct BaselineEntry {
    std::string localSignature;
    std::string remoteETag;
    bool isDirectory = false;
    bool operator==(const BaselineEntry&) const = default;
};

struct PendingUpload {
    std::string uploadID;
    std::string localSignature;
    std::optional<std::string> remoteETag;  // absent: the upload creates a new remote file
    std::int64_t chunkSize = 0;
    std::int64_t chunkCount = 0;
    bool operator==(const PendingUpload&) const = default;
};

struct SyncManifest {
    std::map<std::string, BaselineEntry> entries;
    std::map<std::string, PendingUpload> pendingUploads;

    static SyncManifest fromJSON(const std::string& text);
    std::string toJSON() const;  // compact
    bool operator==(const SyncManifest&) const = default;
};

// A path a pass left out with its line: the key, the path as the line spells it, and
// the line's detail.
struct SkippedPath {
    std::string key, shown, detail;
    bool operator==(const SkippedPath&) const = default;
};

struct SyncSummary {
    explicit SyncSummary(std::string scopeLabel = "My Drive") : scopeLabel(std::move(scopeLabel)) {}

    int uploaded = 0;
    int downloaded = 0;
    int deleted = 0;
    int conflicts = 0;
    int unchanged = 0;
    int ignored = 0;   // paths of the first listing and scan left out by the ignore rules
    int excluded = 0;  // those left out below the remote folders this computer does not sync
    int heldDeletions = 0;  // deletions the pass held back as too many (not in message())
    StatusLines fileStatuses;
    std::string scopeLabel;
    // False: a path found in sync is counted in `unchanged` but given no line, for a
    // caller that shows only what changed (a line per file is most of a quiet pass's
    // memory in a large tree).
    bool listsUnchanged = true;

    void record(const std::string& path, const std::string& state, const std::string& detail);
    // "آپلود N · دانلود N · تعارض N · بدون تغییر N"
    std::string message() const;
};

}  // namespace zelu
