// Request and reply helpers shared by all routes: the ordered query of a request, JSON
// bodies in and out, the bearer token, form bodies and HTML escaping.
//
// Query strings are decoded by form rules: "%XX" escapes, and "+" stands for a space,
// so a client must send a literal "+" as %2B.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace zelu::testserver {

using Json = nlohmann::json;
using QueryItems = std::vector<std::pair<std::string, std::string>>;

std::string percentDecode(const std::string& text, bool plusIsSpace);
// Name-value pairs of an "a=1&b=2" text, in their order.
QueryItems parseQuery(const std::string& text);
// The query of a request target ("/path?query"), in order.
QueryItems requestQuery(const httplib::Request& req);
std::optional<std::string> queryValue(const QueryItems& items, const std::string& name);
std::string requireQuery(const QueryItems& items, const std::string& name);

// The body as a JSON object; anything else is refused with 400.
Json parseBody(const httplib::Request& req);
std::string requireString(const Json& body, const char* key);
std::optional<std::string> optionalString(const Json& body, const char* key);
std::int64_t requireInt(const Json& body, const char* key);
std::optional<std::int64_t> optionalInt(const Json& body, const char* key);

void sendJSON(httplib::Response& res, int status, const Json& body);
// A body already written as JSON text.
void sendJSONText(httplib::Response& res, int status, std::string text);
void sendError(httplib::Response& res, int status, const std::string& detail);

// The token of "Authorization: Bearer <token>", if the header has that form.
std::optional<std::string> bearerToken(const httplib::Request& req);
std::string htmlEscape(const std::string& text);

}  // namespace zelu::testserver
