/*
 * Turns a server address and an optional scope into checked state, builds requests from it, and
 * reduces each reply to a body or an exception. The constructor settles the base URL and the scope
 * folder once, and the const methods only read them. A JSON call passes through request, which
 * gets its address from makeURL, then exchange, which sends it and applies requireSuccess, and
 * last the parse in exchangeJSON. Downloads send by themselves but share throwFailure, with a
 * fallback text of their own.
 */
#include "service/DesktopAPI.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <curl/curl.h>

#include "service/Limits.h"
#include "service/ServiceTexts.h"

namespace zelu {

namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

UrlHandle parseURL(const std::string& text) {
    UrlHandle url(curl_url(), &curl_url_cleanup);
    // The flag admits schemes this libcurl cannot transfer, so a successful parse does not imply
    // https; the constructor tests the scheme itself.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return UrlHandle(nullptr, &curl_url_cleanup);
    return url;
}

std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(url, which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    // libcurl allocates the part, so it is copied before curl_free releases it.
    std::string out(value);
    curl_free(value);
    return out;
}

std::string trimChars(const std::string& text, const std::string& chars) {
    auto first = text.find_first_not_of(chars);
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(chars);
    return text.substr(first, last - first + 1);
}

// A piece that is "." or ".." would be taken as a dot-segment and climb the path.
std::string encodePiece(const std::string& piece) {
    // percentEncode leaves dots alone, so these two pieces need their own escapes.
    if (piece == ".") return "%2E";
    if (piece == "..") return "%2E%2E";
    return percentEncode(piece);
}

std::string normalizeRemotePath(const std::optional<std::string>& remotePath) {
    std::string path = remotePath.value_or("");
    std::replace(path.begin(), path.end(), '\\', '/');
    return trimChars(path, "/ ");
}

}  // namespace

std::vector<std::string> splitPieces(const std::string& path) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The last piece ends at size(), which moves start to size() + 1 and ends the loop. In "a//b/"
    // the second slash is found at start itself, so no empty piece is stored.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) pieces.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string percentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The bytes must be unsigned: a negative char would be invalid for isalnum and would index
    // outside hex. Byte 0xC3 gives "%C3", from 12 and 3.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

DesktopAPI::DesktopAPI(const std::string& server, std::optional<std::string> token, std::optional<std::string> shareID,
                       const std::optional<std::string>& remotePath)
    : token_(std::move(token)), shareID_(std::move(shareID)), remotePath_(normalizeRemotePath(remotePath)) {
    std::string text = trimChars(server, " \t\n\r\v\f");
    UrlHandle url = parseURL(text);
    if (!url) throw APIError(texts::invalidServer);
    std::string scheme = part(url.get(), CURLUPART_SCHEME).value_or("");
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "https") throw APIError(texts::invalidServer);
    if (part(url.get(), CURLUPART_HOST).value_or("").empty()) throw APIError(texts::invalidServer);

    std::string base = trimChars(text, "/") + "/";
    UrlHandle parsedBase = parseURL(base);
    if (!parsedBase) throw APIError(texts::invalidServer);
    baseURL_ = part(parsedBase.get(), CURLUPART_URL).value_or(base);
}

// With scope "Docs", "/a/b/" becomes "Docs/a/b" and an empty path names "Docs" itself; without a
// scope the result is "a/b".
std::string DesktopAPI::scopedPath(const std::string& path) const {
    std::string trimmed = trimChars(path, "/");
    if (remotePath_.empty()) return trimmed;
    if (trimmed.empty()) return remotePath_;
    return remotePath_ + "/" + trimmed;
}

std::string DesktopAPI::makeURL(const ApiPath& apiPath, const QueryItems& query) const {
    UrlHandle url = parseURL(baseURL_);
    if (!url) throw APIError(texts::invalidAPIAddress);

    std::string joined;
    for (std::size_t i = 0; i < apiPath.pieces().size(); ++i) {
        if (i > 0) joined += '/';
        // Each piece is encoded before joining, so a slash inside an identifier becomes %2F:
        // pieces "uploads" and "a/b" give "uploads/a%2Fb".
        joined += encodePiece(apiPath.pieces()[i]);
    }
    std::string path = part(url.get(), CURLUPART_PATH).value_or("/");
    if (path.empty() || path.back() != '/') path += '/';
    path += joined;

    std::string q;
    for (const auto& [name, value] : query) {
        if (!q.empty()) q += '&';
        q += percentEncode(name) + "=" + percentEncode(value);
    }
    // Assembled by hand: libcurl would rewrite the escapes in lower case.
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    auto host = part(url.get(), CURLUPART_HOST);
    if (!scheme || !host) throw APIError(texts::urlBuildFailed);
    std::string assembled = *scheme + "://";
    if (auto user = part(url.get(), CURLUPART_USER)) {
        assembled += *user;
        if (auto password = part(url.get(), CURLUPART_PASSWORD)) assembled += ":" + *password;
        assembled += "@";
    }
    assembled += *host;
    if (auto port = part(url.get(), CURLUPART_PORT)) assembled += ":" + *port;
    assembled += path;
    if (!q.empty()) assembled += "?" + q;
    // The parse only validates the result; the string returned is the assembled one, with its
    // escapes untouched.
    if (!parseURL(assembled)) throw APIError(texts::urlBuildFailed);
    return assembled;
}

// Only builds the request; a caller may still adjust it before sending, as fetch does with kind.
// The Authorization header needs both the flag and a stored token.
HttpRequest DesktopAPI::request(const ApiPath& apiPath, const std::string& method, const QueryItems& query,
                                const std::optional<Bytes>& body, const ExtraHeaders& headers,
                                bool authenticated) const {
    HttpRequest req;
    req.url = makeURL(apiPath, query);
    req.method = method;
    req.timeout = std::chrono::seconds(120);
    req.headers.set("Accept", "application/json");
    if (body) {
        req.body = *body;
        req.headers.set("Content-Type", "application/json");
    }
    if (authenticated && token_) req.headers.set("Authorization", "Bearer " + *token_);
    for (const auto& [name, value] : headers) req.headers.set(name, value);
    return req;
}

std::string shortenForDisplay(const std::string& text, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
        // Counts lead bytes and cuts at the first character past the limit. With maxChars 2, "abc"
        // stops at index 2 and gives "ab…", while "ab" comes back whole.
        if (chars++ == maxChars) return text.substr(0, i) + "…";
    }
    return text;
}

void throwFailure(const Bytes& body, const std::string& fallback, long status) {
    try {
        APIMessage message = APIMessage::fromJSON(json::parseObject(body));
        // This exception is not a JSONDecodingError, so it passes the handler below; only a body
        // that fails to decode, or has no detail, reaches the fallback.
        if (message.detail) throw ServiceRefusal(shortenForDisplay(*message.detail, limits::maxDetailChars), status);
    } catch (const JSONDecodingError&) {
    }
    throw ServiceRefusal(fallback, status);
}

void requireSuccess(const HttpResponse& response) {
    // Tested first, since the range check below would otherwise report a missing status as a
    // server error with that number.
    if (response.status < 100) throw APIError(texts::invalidReply);
    if (response.status < 200 || response.status > 299) throwFailure(response.body, texts::serverError(response.status), response.status);
}

Bytes DesktopAPI::exchange(const HttpRequest& request) const {
    HttpResponse response = Transport::send(request);
    requireSuccess(response);
    // A member is not moved implicitly on return, so without std::move the whole body would be
    // copied.
    return std::move(response.body);
}

json::Json DesktopAPI::exchangeJSON(const HttpRequest& request) const { return json::parseObject(exchange(request)); }

}  // namespace zelu
