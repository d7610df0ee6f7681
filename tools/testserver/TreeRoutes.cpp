// The remote tree: listing, folder creation, conditional deletion and download.
#include <strings.h>

#include <sstream>

#include "Crypto.h"
#include "GzipPieces.h"
#include "HttpError.h"
#include "ListingJSON.h"
#include "PathRules.h"
#include "Routes.h"
#include "ServerTexts.h"
#include "StoreRows.h"

namespace zelu::testserver {
namespace {

constexpr std::size_t downloadPiece = 64 * 1024;

void sendContent(httplib::Response& res, const Item& item, std::shared_ptr<BlobReader> reader) {
    res.status = 200;
    res.set_header("ETag", "\"" + item.etag + "\"");
    res.set_header("X-Mtime-Ns", std::to_string(item.mtimeNs));
    if (reader->size() == 0) return res.set_content("", "application/octet-stream");
    // Streamed from the open blob piece by piece; a later replacement of the file does
    // not disturb a download in progress.
    res.set_content_provider(reader->size(), "application/octet-stream",
                             [reader](size_t offset, size_t length, httplib::DataSink& sink) {
                                 std::vector<char> buffer(std::min(length, downloadPiece));
                                 std::size_t n = reader->readAt(offset, buffer.data(), buffer.size());
                                 return n > 0 && sink.write(buffer.data(), n);
                             });
}

// Stands for one listing of one scope and prefix: a listing of the same folder through
// another scope, or of another prefix, never shares it.
std::string listingETag(const Scope& scope, const std::vector<std::string>& prefix, const std::string& version) {
    std::string key = scope.owner + '\n' + scope.shareID.value_or("my_drive") + '\n';
    for (const std::string& name : prefix) key += name + '/';
    return "\"" + sha256Hex(key + '\n' + version).substr(0, 32) + "\"";
}

// If-None-Match holds `etag` (or "*"), as one of a list of etags, weak ones included.
bool matchesNoneOf(const httplib::Request& req, const std::string& etag) {
    if (!req.has_header("If-None-Match")) return false;
    const std::string value = req.get_header_value("If-None-Match");
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        std::string tag = value.substr(start, end - start);
        tag.erase(0, tag.find_first_not_of(" \t"));
        tag.erase(tag.find_last_not_of(" \t") + 1);
        if (tag.rfind("W/", 0) == 0) tag.erase(0, 2);
        if (tag == "*" || tag == etag) return true;
        start = end + 1;
    }
    return false;
}

// Whether the Accept-Encoding list names gzip (brotli is taken off it before routing).
bool acceptsGzip(const httplib::Request& req) {
    std::istringstream items(req.get_header_value("Accept-Encoding"));
    for (std::string item; std::getline(items, item, ',');) {
        std::string coding = item.substr(0, item.find(';'));
        coding.erase(0, coding.find_first_not_of(" \t"));
        coding.erase(coding.find_last_not_of(" \t") + 1);
        if (strcasecmp(coding.c_str(), "gzip") == 0) return true;
    }
    return false;
}

// Sent in chunks as it is written, so a long listing starts arriving at once and is never
// held whole as text; compressed on the way when the client asks (GzipPieces.h). The
// request then no longer offers the library a coding, so it sends the bytes as they are.
void sendListing(const httplib::Request& req, httplib::Response& res, ListingText text) {
    res.status = 200;
    auto pieces = std::make_shared<ListingText>(std::move(text));
    if (!acceptsGzip(req)) {
        res.set_chunked_content_provider("application/json", [pieces](std::size_t, httplib::DataSink& sink) {
            const std::string_view piece = pieces->next();
            if (piece.empty()) {
                sink.done();
                return true;
            }
            return sink.write(piece.data(), piece.size());
        });
        return;
    }
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    res.set_header("Content-Encoding", "gzip");
    auto gzip = std::make_shared<GzipPieces>();
    res.set_chunked_content_provider("application/json", [pieces, gzip](std::size_t, httplib::DataSink& sink) {
        const std::string_view piece = pieces->next();
        const std::string_view packed = piece.empty() ? gzip->finish() : gzip->add(piece);
        if (!packed.empty() && !sink.write(packed.data(), packed.size())) return false;
        if (piece.empty()) sink.done();
        return true;
    });
}

}  // namespace

void registerTreeRoutes(Router& router, ServiceContext& ctx) {
    router.get("/api/desktop/v1/tree", [&](const httplib::Request& req, httplib::Response& res) {
        Device device = requireDevice(ctx, req);
        QueryItems q = requestQuery(req);
        Scope scope = ctx.store.resolveScope(device.user, queryValue(q, "share_id"));
        std::vector<std::string> prefix = splitClientPath(queryValue(q, "path_prefix").value_or(""));
        Listing listing = ctx.store.listWithVersion(scope, prefix);
        if (ctx.listingETags) {
            const std::string etag = listingETag(scope, prefix, listing.version);
            res.set_header("ETag", etag);
            if (matchesNoneOf(req, etag)) {
                res.status = 304;
                return;
            }
        }
        sendListing(req, res, ListingText::treeReply(std::make_shared<const ListedTree>(std::move(listing.tree)), scope.owner,
                                                scope.shareID.value_or("my_drive")));
    });
    router.post("/api/desktop/v1/folders", [&](const httplib::Request& req, httplib::Response& res) {
        Device device = requireDevice(ctx, req);
        Json body = parseBody(req);
        std::string path = requireString(body, "path");
        Scope scope = ctx.store.resolveScope(device.user, optionalString(body, "share_id"));
        requireWrite(scope);
        auto [folder, created] = ctx.store.createFolder(scope, splitClientPath(path), nowNs(), false);
        sendJSON(res, created ? 201 : 200, Json{{"ok", true}, {"path", path}, {"etag", folder.etag}});
    });
    router.del("/api/desktop/v1/files", [&](const httplib::Request& req, httplib::Response& res) {
        Device device = requireDevice(ctx, req);
        QueryItems q = requestQuery(req);
        std::string path = requireQuery(q, "path");
        Scope scope = ctx.store.resolveScope(device.user, queryValue(q, "share_id"));
        requireWrite(scope);
        // httplib drops headers with an empty value, so an empty If-Match arrives as none;
        // both can never match an etag.
        if (!req.has_header("If-Match")) throw HttpError(412, texts::ifMatchRequired);
        ctx.store.remove(scope, splitClientPath(path), req.get_header_value("If-Match"));
        sendJSON(res, 200, Json{{"ok", true}, {"path", path}});
    });
    router.get("/api/desktop/v1/files", [&](const httplib::Request& req, httplib::Response& res) {
        Device device = requireDevice(ctx, req);
        QueryItems q = requestQuery(req);
        std::vector<std::string> names = splitClientPath(requireQuery(q, "path"));
        if (names.empty()) throw HttpError(409, texts::isAFolder);
        Scope scope = ctx.store.resolveScope(device.user, queryValue(q, "share_id"));
        auto [item, reader] = ctx.store.openFile(scope, names);
        sendContent(res, item, std::move(reader));
    });
}

}  // namespace zelu::testserver
