// The JSON records the service sends, decoded strictly (see StrictJson.h).
//
// Field names are the service's JSON keys. Optional fields are std::optional, so an
// absent value stays apart from an empty one. Each record decodes with
// `T::fromJSON(object)`, which throws JSONDecodingError on the first bad member; an
// array with one bad element fails as a whole. Ids and tokens that go back into a URL
// or a header must be free of control characters.
//
//   auto tree = TreeResponse::fromJSON(json::parseObject(body));
//   for (const RemoteEntry& e : tree.entries) if (e.isDirectory()) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "service/StrictJson.h"

namespace zelu {

struct PairStart {
    std::string pairing_id;
    std::string user_code;
    std::string verification_url;
    std::int64_t expires_in = 0;

    static PairStart fromJSON(const json::Json& object);
};

struct PairStatus {
    std::string status;
    std::optional<std::string> access_token;
    std::optional<std::string> device_name;

    static PairStatus fromJSON(const json::Json& object);
};

struct DesktopMe {
    std::string user_id;
    std::string device_id;
    std::string device_name;
    std::int64_t quota = 0;
    std::int64_t used_space = 0;
    std::string sync_scope;

    static DesktopMe fromJSON(const json::Json& object);
};

struct RemoteEntry {
    std::string path;
    std::string type;
    std::int64_t size_bytes = 0;
    std::int64_t mtime_ns = 0;
    std::string etag;
    std::optional<std::string> resource_id;

    bool isDirectory() const { return type == "folder"; }
    // The etag goes back in "If-Match"; one with a control character cannot be sent, and
    // the sync pass leaves such an entry out like an unsafe path.
    bool hasSendableETag() const;
    bool operator==(const RemoteEntry&) const = default;

    static RemoteEntry fromJSON(const json::Json& object);
};

struct TreeResponse {
    std::vector<RemoteEntry> entries;
    std::int64_t count = 0;
    std::string user_id;
    std::string scope;

    static TreeResponse fromJSON(const json::Json& object);
};

struct DesktopShare {
    std::string share_id;
    std::string owner_id;
    std::string name;
    std::string type;
    std::string permission;
    std::int64_t size_bytes = 0;
    std::int64_t mtime_ns = 0;
    std::string etag;

    const std::string& id() const { return share_id; }
    bool isDirectory() const { return type == "folder"; }
    bool canWrite() const { return permission == "write" || permission == "manage"; }
    const std::string& permissionLabel() const;
    bool operator==(const DesktopShare&) const = default;

    static DesktopShare fromJSON(const json::Json& object);
};

struct SharesResponse {
    std::vector<DesktopShare> shares;
    std::int64_t count = 0;

    static SharesResponse fromJSON(const json::Json& object);
};

struct UploadInit {
    std::string upload_id;
    std::int64_t chunk_size = 0;
    std::int64_t chunk_count = 0;

    static UploadInit fromJSON(const json::Json& object);
};

struct UploadStatus {
    std::vector<std::int64_t> received;

    static UploadStatus fromJSON(const json::Json& object);
};

struct APIMessage {
    std::optional<bool> ok;
    std::optional<std::string> path;
    std::optional<std::string> etag;
    std::optional<std::string> detail;

    static APIMessage fromJSON(const json::Json& object);
};

}  // namespace zelu

template <>
struct std::hash<zelu::RemoteEntry> {
    std::size_t operator()(const zelu::RemoteEntry& e) const noexcept;
};

template <>
struct std::hash<zelu::DesktopShare> {
    std::size_t operator()(const zelu::DesktopShare& s) const noexcept;
};
