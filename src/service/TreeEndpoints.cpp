// Remote tree listing, folder creation and conditional deletion, in this value's scope.
#include "service/DesktopAPI.h"

#include "service/Limits.h"
#include "service/ListingStream.h"
#include "service/StrictJson.h"

namespace zelu {

namespace {

json::Json folderBody(const std::string& path, const std::optional<std::string>& shareID) {
    json::Json body = {{"path", path}};
    if (shareID) body["share_id"] = *shareID;
    return body;
}

// A validator is kept only when it can be sent back as it came: short, and free of
// control characters (a header value never carries one).
std::optional<std::string> sendableValidator(const std::optional<std::string>& value) {
    if (!value || value->empty() || value->size() > limits::maxValidatorBytes || json::hasControlCharacters(*value))
        return std::nullopt;
    return value;
}

ListingValidator validatorOf(const HttpResponse& response) {
    return {sendableValidator(response.headers.get("ETag")), sendableValidator(response.headers.get("Last-Modified"))};
}

}  // namespace

std::vector<RemoteEntry> DesktopAPI::tree() const {
    struct Collect final : ListingReceiver {
        std::vector<RemoteEntry> entries;
        void take(RemoteEntry&& entry) override { entries.push_back(std::move(entry)); }
        void restart() override { entries = {}; }
    } collected;
    tree(collected);
    return std::move(collected.entries);
}

void DesktopAPI::tree(ListingReceiver& receiver) const { tree(receiver, ListingValidator{}); }

ListingOutcome DesktopAPI::tree(ListingReceiver& receiver, const ListingValidator& since) const {
    QueryItems query;
    if (shareID_) query.emplace_back("share_id", *shareID_);
    if (!remotePath_.empty()) query.emplace_back("path_prefix", remotePath_);
    // The listing can be very long: decoded while it arrives, never held whole in memory.
    HttpRequest req = request("api/desktop/v1/tree", "GET", query);
    req.kind = RequestKind::Listing;  // its own deadline and size limit
    req.keepHeaders = {"ETag", "Last-Modified"};
    if (since.etag)
        req.headers.set("If-None-Match", *since.etag);
    else if (since.lastModified)
        req.headers.set("If-Modified-Since", *since.lastModified);
    ListingSink sink(&receiver);
    HttpResponse response;
    try {
        response = Transport::send(req, &sink);
    } catch (const TransportError&) {
        if (sink.rejected()) sink.finish();  // the decoder's error, not the abort it caused
        throw;
    }
    if (response.status == 304 && !since.empty()) return {true, since};
    requireSuccess(response);
    sink.finish();
    return {false, validatorOf(response)};
}

void DesktopAPI::createFolder(const std::string& path) const { createFolderAbsolute(scopedPath(path)); }

void DesktopAPI::createFolderAbsolute(const std::string& path) const {
    decode<APIMessage>("api/desktop/v1/folders", "POST", {}, folderBody(path, shareID_).dump());
}

void DesktopAPI::ensureRemotePath() const {
    std::string level;
    for (const std::string& piece : splitPieces(remotePath_)) {
        level += (level.empty() ? "" : "/") + piece;
        createFolderAbsolute(level);
    }
}

void DesktopAPI::deleteRemote(const std::string& path, const std::string& etag) const {
    QueryItems query{{"path", scopedPath(path)}};
    if (shareID_) query.emplace_back("share_id", *shareID_);
    decode<APIMessage>("api/desktop/v1/files", "DELETE", query, std::nullopt, {{"If-Match", etag}});
}

}  // namespace zelu
