// Chunked upload endpoints: open, query, feed, complete, abort.
#include "service/DesktopAPI.h"
#include "service/ServiceTexts.h"
#include "service/TransferProgress.h"

namespace zelu {

namespace {
ApiPath uploadPath(const std::string& uploadID) { return ApiPath("api/desktop/v1/uploads") / uploadID; }
}  // namespace

// The returned upload_id names this upload in the status, chunk, complete and abort calls that
// follow. The body carries the size and modification time of the file as the caller measured them,
// and share_id only when this API object is bound to a share.
UploadInit DesktopAPI::uploadInit(const std::string& path, std::int64_t size, std::int64_t mtimeNs,
                                  const std::optional<std::string>& remoteETag) const {
    json::Json body = {{"path", scopedPath(path)}, {"size", size}, {"last_modified_ns", mtimeNs}};
    if (shareID_) body["share_id"] = *shareID_;
    ExtraHeaders headers;
    // With a known etag the service is asked to replace just that version; without one,
    // "If-None-Match: *" asks it to accept the upload only where nothing exists yet. Either way a
    // change made remotely in the meantime is not silently overwritten.
    if (remoteETag)
        headers.emplace_back("If-Match", *remoteETag);
    else
        headers.emplace_back("If-None-Match", "*");
    UploadInit opened = decode<UploadInit>("api/desktop/v1/uploads/init", "POST", {}, body.dump(), headers);
    // Runs after the reply has been decoded, because both the id and the chunk size come from it.
    transfer_progress::uploadOpened(opened.upload_id, path, size, opened.chunk_size);
    return opened;
}

UploadStatus DesktopAPI::uploadStatus(const std::string& uploadID) const {
    return decode<UploadStatus>(uploadPath(uploadID) / "status");
}

void DesktopAPI::uploadChunk(const std::string& uploadID, std::int64_t index, Bytes data,
                             const ProgressObserver& progress) const {
    sendChunk(uploadID, index, std::move(data), nullptr, progress);
}

void DesktopAPI::uploadChunk(const std::string& uploadID, std::int64_t index, BodySource& data,
                             const ProgressObserver& progress) const {
    sendChunk(uploadID, index, std::nullopt, &data, progress);
}

// Both uploadChunk overloads end here, and each sets exactly one of body and source: bytes held in
// memory, or a source to read from.
void DesktopAPI::sendChunk(const std::string& uploadID, std::int64_t index, std::optional<Bytes> body,
                           BodySource* source, const ProgressObserver& progress) const {
    HttpRequest req = request(uploadPath(uploadID) / std::to_string(index), "PUT", {}, std::nullopt,
                              {{"Content-Type", "application/octet-stream"}});
    req.body = std::move(body);
    req.bodySource = source;
    req.kind = RequestKind::Transfer;
    // An observer from the caller takes precedence; otherwise progress goes to the one kept for
    // this upload and index.
    HttpResponse response =
        Transport::send(req, nullptr, progress ? progress : transfer_progress::forChunk(uploadID, index));
    if (response.status >= 200 && response.status <= 299) return;
    // A number below 100 is no HTTP status, so it is reported as 0, while 404 stays 404.
    long code = response.status >= 100 ? response.status : 0;
    throwFailure(response.body, texts::chunkUploadFailed(index, code), code);
}

APIMessage DesktopAPI::uploadComplete(const std::string& uploadID) const {
    // Progress is closed before the request, so it ends even when completing fails.
    transfer_progress::uploadClosed(uploadID);
    return decode<APIMessage>(uploadPath(uploadID) / "complete", "POST");
}

// The try block also covers closing the progress and building the request, as an exception leaving
// a noexcept function would end the program. The reply's status is not looked at.
void DesktopAPI::abortUpload(const std::string& uploadID) const noexcept {
    try {
        transfer_progress::uploadClosed(uploadID);
        Transport::send(request(uploadPath(uploadID), "DELETE"));
    } catch (...) {
        // Abandoning an upload is best effort; the service forgets stale uploads itself.
    }
}

}  // namespace zelu
