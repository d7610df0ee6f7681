// DesktopAPI: the immutable client value through which every request of the desktop
// API is built, sent and decoded.
//
// It knows the service's base URL, the device token, and the scope it works in: the
// user's own space or one share (shareID), and a folder inside it (remotePath). All calls
// are synchronous and run on the caller's thread; run them off the UI thread and cancel
// them through a CancelScope (Cancellation.h).
//
//   DesktopAPI api("https://drive.example/", token, std::nullopt, "Docs");
//   for (const RemoteEntry& e : api.tree()) ...
//
// Failures: APIError (user-facing text), TransportError, JSONDecodingError, and
// std::filesystem::filesystem_error for local file work of download().
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "service/DownloadTarget.h"
#include "service/StagedDownload.h"
#include "service/ListingReceiver.h"
#include "service/ListingValidator.h"
#include "service/Errors.h"
#include "service/StrictJson.h"
#include "service/Transport.h"
#include "service/WireRecords.h"

namespace zelu {

using QueryItems = std::vector<std::pair<std::string, std::string>>;
using ExtraHeaders = std::vector<std::pair<std::string, std::string>>;

// The non-empty pieces of a "/"-separated path, in order ("a//b/" gives a, b).
std::vector<std::string> splitPieces(const std::string& path);

// An API path as its pieces. Text splits at every "/"; a piece added with `/` stays one
// piece whatever it holds, so an identifier from the service ("../x", "a/b") can neither
// add segments nor leave api/desktop/v1/.
//
//   api.request(ApiPath("api/desktop/v1/uploads") / uploadID / "status")
class ApiPath {
public:
    ApiPath(const std::string& path) : pieces_(splitPieces(path)) {}  // NOLINT: paths read as text
    ApiPath(const char* path) : ApiPath(std::string(path)) {}         // NOLINT
    ApiPath operator/(const std::string& piece) const {
        ApiPath longer = *this;
        longer.pieces_.push_back(piece);
        return longer;
    }
    const std::vector<std::string>& pieces() const { return pieces_; }

private:
    std::vector<std::string> pieces_;
};

class DesktopAPI {
public:
    // Throws APIError(texts::invalidServer) unless `server` is an https URL with a host.
    DesktopAPI(const std::string& server, std::optional<std::string> token = std::nullopt,
               std::optional<std::string> shareID = std::nullopt,
               const std::optional<std::string>& remotePath = std::nullopt);

    const std::string& baseURL() const { return baseURL_; }
    const std::optional<std::string>& token() const { return token_; }
    const std::optional<std::string>& shareID() const { return shareID_; }
    const std::string& remotePath() const { return remotePath_; }

    // Path relative to the scope folder -> path relative to the root of the space.
    std::string scopedPath(const std::string& path) const;
    std::string makeURL(const ApiPath& apiPath, const QueryItems& query = {}) const;
    HttpRequest request(const ApiPath& apiPath, const std::string& method = "GET", const QueryItems& query = {},
                        const std::optional<Bytes>& body = std::nullopt, const ExtraHeaders& headers = {},
                        bool authenticated = true) const;

    // Runs the exchange and applies the status rules: 2xx decodes T from the body; other
    // statuses become APIError with the reply's "detail" or "خطای سرور: HTTP <code>".
    template <class T>
    T decode(const ApiPath& apiPath, const std::string& method = "GET", const QueryItems& query = {},
             const std::optional<Bytes>& body = std::nullopt, const ExtraHeaders& headers = {},
             bool authenticated = true) const {
        return T::fromJSON(exchangeJSON(request(apiPath, method, query, body, headers, authenticated)));
    }

    // Pairing and account.
    PairStart pairStart(const std::string& deviceName) const;
    PairStatus pairStatus(const std::string& pairingID) const;
    DesktopMe me() const;
    std::vector<DesktopShare> shares() const;
    void revokeDevice(const std::string& deviceID) const;

    // Remote tree and files, all in this value's scope.
    std::vector<RemoteEntry> tree() const;
    // The same listing, each entry handed to `receiver` as it is decoded (on another
    // thread; the call returns after the last one). On an error, what it took is void.
    void tree(ListingReceiver& receiver) const;
    // The same, asking the service to answer "not modified" while the listing is still the
    // one `since` came with (If-None-Match, else If-Modified-Since). A service that does
    // not do so sends the listing as ever. `since` empty: an ordinary listing.
    ListingOutcome tree(ListingReceiver& receiver, const ListingValidator& since) const;
    void createFolder(const std::string& path) const;
    void createFolderAbsolute(const std::string& path) const;
    void ensureRemotePath() const;
    void deleteRemote(const std::string& path, const std::string& etag) const;
    // Streams the file into a staging file in the target's folder and swaps it in
    // (DownloadTarget.h). A body whose length is not `entry.size_bytes` is not kept.
    DownloadResult download(const RemoteEntry& entry, const DownloadTarget& target,
                            const ProgressObserver& progress = {}) const;
    // The same, up to the commit: the body is staged when this returns, and the caller
    // commits it (StagedDownload.h).
    StagedDownload fetch(const RemoteEntry& entry, const DownloadTarget& target,
                         const ProgressObserver& progress = {}) const;
    // The same for a destination path the caller owns whole: missing folders are made
    // and links in the path followed, with no check of what the destination holds.
    DownloadResult download(const RemoteEntry& entry, const std::filesystem::path& destination,
                            const ProgressObserver& progress = {}) const;

    // Chunked uploads.
    UploadInit uploadInit(const std::string& path, std::int64_t size, std::int64_t mtimeNs,
                          const std::optional<std::string>& remoteETag) const;
    UploadStatus uploadStatus(const std::string& uploadID) const;
    // Takes the chunk by value: a caller handing over a temporary is not copied.
    void uploadChunk(const std::string& uploadID, std::int64_t index, Bytes data,
                     const ProgressObserver& progress = {}) const;
    // The same with the chunk read from `data` while it is sent, never whole in memory;
    // what the source throws is thrown from here unchanged.
    void uploadChunk(const std::string& uploadID, std::int64_t index, BodySource& data,
                     const ProgressObserver& progress = {}) const;
    APIMessage uploadComplete(const std::string& uploadID) const;
    void abortUpload(const std::string& uploadID) const noexcept;

private:
    // Sends the request; returns the 2xx body as it came, else throws by the status rules.
    Bytes exchange(const HttpRequest& request) const;
    // As exchange, with the body parsed as a JSON object.
    json::Json exchangeJSON(const HttpRequest& request) const;
    // Sends one chunk, held in `body` or read from `source`, by the chunk's status rules.
    void sendChunk(const std::string& uploadID, std::int64_t index, std::optional<Bytes> body, BodySource* source,
                   const ProgressObserver& progress) const;

    std::string baseURL_;
    std::optional<std::string> token_;
    std::optional<std::string> shareID_;
    std::string remotePath_;
};

// Percent-encodes every byte outside A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string percentEncode(const std::string& text);

// The status rules for a non-2xx reply: a ServiceRefusal with `status` and the body's
// "detail" when it is an APIMessage that has one (shortened for display), else `fallback`.
[[noreturn]] void throwFailure(const Bytes& body, const std::string& fallback, long status);

// The status rules of an exchange: a reply without an HTTP status is invalid, a non-2xx
// one fails by throwFailure with "خطای سرور: HTTP <code>" as the fallback.
void requireSuccess(const HttpResponse& response);

// At most `maxChars` characters of UTF-8 text, cut on a character boundary and marked
// with "…" where it was cut: a service's error text is shown, not its whole body.
std::string shortenForDisplay(const std::string& text, std::size_t maxChars);

}  // namespace zelu
