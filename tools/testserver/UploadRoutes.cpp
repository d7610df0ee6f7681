// Chunked uploads: start under a condition, chunk status, chunks, completion, abort.
#include "HttpError.h"
#include "PathRules.h"
#include "Routes.h"
#include "Crypto.h"
#include "ServerTexts.h"

namespace zelu::testserver {
namespace {

// If-Match wins when both headers are sent. An If-None-Match other than "*" ends in the 412 as
// well, so no upload starts without a condition.
Condition conditionOf(const httplib::Request& req) {
    if (req.has_header("If-Match")) return Condition{Condition::Kind::Match, req.get_header_value("If-Match")};
    if (req.has_header("If-None-Match") && req.get_header_value("If-None-Match") == "*")
        return Condition{Condition::Kind::NoneMatch, ""};
    // Also reached by an empty If-Match, which httplib drops; it could match no etag.
    throw HttpError(412, texts::conditionRequired);
}

std::int64_t chunkCountFor(std::int64_t size, std::int64_t chunkSize) {
    // Rounds up without adding to size, which could overflow near the top of the range. With
    // chunks of 4, size 8 gives 7 / 4 + 1 = 2 and size 10 gives 9 / 4 + 1 = 3. Zero needs its own
    // case, since -1 / 4 + 1 would give 1.
    return size == 0 ? 0 : (size - 1) / chunkSize + 1;
}

// The upload of the requesting device's user, with its scope, which must still allow changes.
std::pair<Upload, Scope> writableUpload(ServiceContext& ctx, const httplib::Request& req) {
    // Both callers hold uploadsMutex here. The scope is resolved anew on each call, so write
    // access lost after the start stops later chunks and the completion.
    Device device = requireDevice(ctx, req);
    std::optional<Upload> upload = ctx.store.findUpload(req.matches[1], device.user);
    if (!upload) throw HttpError(404, texts::unknownUpload);
    Scope scope = ctx.store.resolveScope(device.user, upload->shareID);
    requireWrite(scope);
    return {*upload, scope};
}

std::int64_t chunkIndex(const std::string& text, const Upload& upload) {
    // At most 18 digits always fit an int64, so stoll cannot throw. Anything unreadable becomes -1
    // and fails the range check below, as does every index of an upload with no chunks.
    bool digits = !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
    std::int64_t index = digits ? std::stoll(text) : -1;
    if (index < 0 || index >= upload.chunkCount) throw HttpError(400, texts::badChunkIndex);
    return index;
}

void start(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    Device device = requireDevice(ctx, req);
    Json body = parseBody(req);
    Upload u;
    u.path = requireString(body, "path");
    u.size = requireInt(body, "size");
    u.mtimeNs = requireInt(body, "last_modified_ns");
    u.shareID = optionalString(body, "share_id");
    // Must come before the chunk count: size -5 with chunks of 4 would give -6 / 4 + 1 = 0, an
    // upload that counts as complete without data.
    if (u.size < 0) throw HttpError(400, texts::badSize);
    Scope scope = ctx.store.resolveScope(device.user, u.shareID);
    requireWrite(scope);
    u.condition = conditionOf(req);
    // Every check runs before createUpload(), so a refused start leaves no record. The condition
    // is also stored, because complete() hands it to commitFile() again.
    ctx.store.checkUploadStart(scope, splitClientPath(u.path), u.size, u.condition);
    u.id = randomHex(16);
    u.user = device.user;
    u.chunkSize = ctx.chunkSize;
    u.chunkCount = chunkCountFor(u.size, u.chunkSize);
    ctx.store.createUpload(u);
    sendJSON(res, 200, Json{{"upload_id", u.id}, {"chunk_size", u.chunkSize}, {"chunk_count", u.chunkCount}});
}

void complete(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    // Held from the lookup to the clean-up, so no chunk write or abort comes between counting and
    // assembling, and a second completion looks the upload up only after the first has finished.
    std::lock_guard lock(ctx.uploadsMutex);
    auto [upload, scope] = writableUpload(ctx, req);
    std::int64_t received = static_cast<std::int64_t>(ctx.blobs.receivedChunks(upload.id, upload.chunkCount).size());
    if (received < upload.chunkCount) throw HttpError(409, texts::chunksMissing(upload.chunkCount - received));
    std::string blob = ctx.blobs.assembleBlob(upload.id, upload.chunkCount, upload.size);
    Commit commit;
    // Until the commit succeeds nothing refers to the new blob, so a failure must delete it here.
    // The upload record and its chunks stay, and the client can call complete again.
    try {
        commit = ctx.store.commitFile(scope, splitClientPath(upload.path), upload.size, upload.mtimeNs, blob,
                                      upload.condition, false);
    } catch (...) {
        ctx.blobs.removeBlob(blob);
        throw;
    }
    // The replaced content goes only after the commit has returned, so a failed commit never costs
    // the old file its data.
    if (commit.oldBlob) ctx.blobs.removeBlob(*commit.oldBlob);
    ctx.store.removeUploadRecord(upload.id);
    ctx.blobs.removeUpload(upload.id);
    sendJSON(res, 200, Json{{"ok", true}, {"path", upload.path}, {"etag", commit.item.etag}});
}

}  // namespace

// The handlers keep a reference to ctx, which must therefore outlive the router's server.
void registerUploadRoutes(Router& router, ServiceContext& ctx) {
    router.post("/api/desktop/v1/uploads/init",
                [&](const httplib::Request& req, httplib::Response& res) { start(ctx, req, res); });
    router.get("/api/desktop/v1/uploads/([^/]+)/status", [&](const httplib::Request& req, httplib::Response& res) {
        // Looks the upload up directly instead of through writableUpload(), so progress can be
        // read without write access.
        Device device = requireDevice(ctx, req);
        std::optional<Upload> upload = ctx.store.findUpload(req.matches[1], device.user);
        if (!upload) throw HttpError(404, texts::unknownUpload);
        std::lock_guard lock(ctx.uploadsMutex);
        sendJSON(res, 200,
                 Json{{"upload_id", upload->id},
                      {"chunk_count", upload->chunkCount},
                      {"received", ctx.blobs.receivedChunks(upload->id, upload->chunkCount)}});
    });
    router.post("/api/desktop/v1/uploads/([^/]+)/complete",
                [&](const httplib::Request& req, httplib::Response& res) { complete(ctx, req, res); });
    router.put("/api/desktop/v1/uploads/([^/]+)/([^/]+)", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(ctx.uploadsMutex);
        auto [upload, scope] = writableUpload(ctx, req);
        std::int64_t index = chunkIndex(req.matches[2], upload);
        // The last chunk carries the remainder: for size 10 and chunks of 4, indexes 0 and 1
        // expect 4 bytes and index 2 expects min(4, 10 - 8) = 2. chunkIndex() has already bounded
        // the index, so the result is at least 1.
        std::int64_t expected = std::min(upload.chunkSize, upload.size - index * upload.chunkSize);
        auto got = static_cast<std::int64_t>(req.body.size());
        if (got != expected) throw HttpError(400, texts::badChunkLength(expected, got));
        ctx.blobs.writeChunk(upload.id, index, req.body);
        sendJSON(res, 200, Json{{"ok", true}, {"index", index}});
    });
    router.del("/api/desktop/v1/uploads/([^/]+)", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(ctx.uploadsMutex);
        // No write access is asked for, so a user can still abort an upload into a share that has
        // become read-only.
        Device device = requireDevice(ctx, req);
        std::optional<Upload> upload = ctx.store.findUpload(req.matches[1], device.user);
        if (!upload) throw HttpError(404, texts::unknownUpload);
        ctx.store.removeUploadRecord(upload->id);
        ctx.blobs.removeUpload(upload->id);
        sendJSON(res, 200, Json{{"ok", true}});
    });
}

}  // namespace zelu::testserver
