/*
 * Turns raw request parts into checked values and writes replies. The `require...` helpers and
 * `parseBody` throw HttpError 400 on bad input, which the router's `invoke` turns into a reply
 * through `sendError`, so handlers need no error paths of their own for it. Queries are parsed
 * from `req.target` into an ordered list, so repeated names survive, and `queryValue` gives the
 * first match.
 */
#include "HttpSupport.h"

#include <utility>

#include "HttpError.h"
#include "ServerTexts.h"

namespace zelu::testserver {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percentDecode(const std::string& text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Both digits must lie inside the text and be hex; otherwise the "%" is kept as it stands,
        // as in "50%" or "%zz". For "%2B" the digits give 2 * 16 + 11 = 43, a "+", and `i` skips
        // them, so a decoded character is not decoded again.
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

QueryItems parseQuery(const std::string& text) {
    QueryItems items;
    std::size_t start = 0;
    // `start` may equal the size, after a trailing "&" or for an empty text; `substr` then gives
    // an empty part, which is skipped.
    while (start <= text.size()) {
        std::size_t amp = text.find('&', start);
        std::string part = text.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        if (!part.empty()) {
            // Split before decoding, so an escaped "&" or "=" stays part of its name or value.
            // Only the first "=" divides: "a=b=c" gives "a" and "b=c", and a bare "a" gets an
            // empty value.
            std::size_t eq = part.find('=');
            std::string name = part.substr(0, eq);
            std::string value = eq == std::string::npos ? std::string() : part.substr(eq + 1);
            items.emplace_back(percentDecode(name, true), percentDecode(value, true));
        }
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return items;
}

QueryItems requestQuery(const httplib::Request& req) {
    std::size_t q = req.target.find('?');
    return q == std::string::npos ? QueryItems{} : parseQuery(req.target.substr(q + 1));
}

std::optional<std::string> queryValue(const QueryItems& items, const std::string& name) {
    for (const auto& [n, v] : items)
        if (n == name) return v;
    return std::nullopt;
}

std::string requireQuery(const QueryItems& items, const std::string& name) {
    auto v = queryValue(items, name);
    if (!v) throw HttpError(400, texts::missingParam(name));
    return *v;
}

Json parseBody(const httplib::Request& req) {
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) throw HttpError(400, texts::invalidJSON);
    return body;
}

std::string requireString(const Json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) throw HttpError(400, texts::missingField(key));
    return it->get<std::string>();
}

std::optional<std::string> optionalString(const Json& body, const char* key) {
    auto it = body.find(key);
    // An absent key and an explicit null both mean not given; another type is still an error.
    if (it == body.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw HttpError(400, texts::missingField(key));
    return it->get<std::string>();
}

std::int64_t requireInt(const Json& body, const char* key) {
    auto v = optionalInt(body, key);
    if (!v) throw HttpError(400, texts::missingField(key));
    return *v;
}

std::optional<std::int64_t> optionalInt(const Json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return std::nullopt;
    if (it->is_number_integer()) {
        // The JSON library holds large positive numbers as unsigned; 9223372036854775808 would
        // turn negative in the conversion below, so it is refused.
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            throw HttpError(400, texts::missingField(key));
        return it->get<std::int64_t>();
    }
    throw HttpError(400, texts::missingField(key));
}

void sendJSON(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    // With `replace`, broken UTF-8 becomes U+FFFD; the default handler would throw here.
    res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void sendJSONText(httplib::Response& res, int status, std::string text) {
    res.status = status;
    res.body = std::move(text);  // set_content would copy a body of many megabytes
    // `set_header` adds to a multimap, so an earlier Content-Type would stay beside the new one.
    res.headers.erase("Content-Type");
    res.set_header("Content-Type", "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& detail) {
    sendJSON(res, status, Json{{"detail", detail}});
}

std::optional<std::string> bearerToken(const httplib::Request& req) {
    if (!req.has_header("Authorization")) return std::nullopt;
    std::string value = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    if (value.size() <= prefix.size() || value.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return value.substr(prefix.size());
}

std::string htmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace zelu::testserver
