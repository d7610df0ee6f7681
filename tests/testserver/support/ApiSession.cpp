/*
 * Turns the tests' calls into HTTP requests to a TestService and hands each answer back as a
 * Reply. Every request ends in send(), which adds the token; the verb methods prepend the slash
 * and pick the content type, and tree(), mkdir(), uploadInit() and upload() are built on those
 * verbs. A request without an answer is not thrown but returned with status 0 and an error text. A
 * session holds only a reference to the service, so the service must outlive it.
 */
#include "support/ApiSession.h"

#include <algorithm>

namespace zelu::testing {

Json Reply::json() const {
    // With exceptions turned off, a body that does not parse gives a discarded value, which is
    // exchanged for an ordinary null.
    Json j = Json::parse(body, nullptr, false);
    return j.is_discarded() ? Json() : j;
}

std::string Reply::detail() const {
    Json j = json();
    // The type is tested first because get<std::string>() throws on a value that is not a string.
    return j.is_object() && j.contains("detail") && j["detail"].is_string() ? j["detail"].get<std::string>() : "";
}

std::string encodeQuery(const Items& query) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Escapes all but the unreserved characters, so a slash becomes %2F. The bytes must be
    // unsigned: isalnum is undefined for negative values, and the shift has to give an index from
    // 0 to 15, as 0xC3 gives C and 3.
    auto enc = [&](const std::string& s) {
        for (unsigned char c : s) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
                out.push_back(static_cast<char>(c));
            } else {
                out.push_back('%');
                out.push_back(digits[c >> 4]);
                out.push_back(digits[c & 15]);
            }
        }
    };
    for (const auto& [name, value] : query) {
        // An empty output means this is the first pair: {"path", "a b"} and {"share_id", "x"} give
        // ?path=a%20b&share_id=x. No pairs give an empty string, which leaves the target as it is.
        out.push_back(out.empty() ? '?' : '&');
        enc(name);
        out.push_back('=');
        enc(value);
    }
    return out;
}

ApiSession::ApiSession(const TestService& svc, std::optional<std::string> token) : svc_(svc), token_(std::move(token)) {}

Reply ApiSession::send(const std::string& method, const std::string& target, const std::string& body,
                       const std::string& contentType, const Items& headers) const {
    auto client = svc_.apiClient();
    httplib::Headers h;
    h.emplace("Accept", "application/json");
    if (token_) h.emplace("Authorization", "Bearer " + *token_);
    // Headers is a multimap, so a header passed in is added beside one of the same name set above
    // and does not replace it.
    for (const auto& [n, v] : headers) h.emplace(n, v);
    httplib::Request req;
    req.method = method;
    req.path = target;
    req.headers = h;
    req.body = body;
    if (!contentType.empty()) req.headers.emplace("Content-Type", contentType);
    auto res = client->send(req);
    Reply reply;
    if (!res) {
        reply.error = httplib::to_string(res.error());
        return reply;
    }
    reply.status = res->status;
    reply.body = res->body;
    for (const auto& [n, v] : res->headers) reply.headers.emplace_back(n, v);
    return reply;
}

Reply ApiSession::get(const std::string& path, const Items& query, const Items& headers) const {
    return send("GET", "/" + path + encodeQuery(query), "", "", headers);
}

Reply ApiSession::post(const std::string& path, const Json& body, const Items& headers) const {
    return send("POST", "/" + path, body.dump(), "application/json", headers);
}

Reply ApiSession::postEmpty(const std::string& path) const { return send("POST", "/" + path, "", "", {}); }

Reply ApiSession::put(const std::string& path, const std::string& bytes, const Items& headers) const {
    return send("PUT", "/" + path, bytes, "application/octet-stream", headers);
}

Reply ApiSession::del(const std::string& path, const Items& query, const Items& headers) const {
    return send("DELETE", "/" + path + encodeQuery(query), "", "", headers);
}

Reply ApiSession::tree(const std::optional<std::string>& shareID, const std::string& prefix) const {
    Items q;
    if (shareID) q.emplace_back("share_id", *shareID);
    if (!prefix.empty()) q.emplace_back("path_prefix", prefix);
    return get("api/desktop/v1/tree", q);
}

Reply ApiSession::mkdir(const std::string& path, const std::optional<std::string>& shareID) const {
    Json body{{"path", path}};
    if (shareID) body["share_id"] = *shareID;
    return post("api/desktop/v1/folders", body);
}

Reply ApiSession::uploadInit(const std::string& path, std::int64_t size, std::int64_t mtimeNs,
                             const std::optional<std::string>& ifMatch, const std::optional<std::string>& shareID) const {
    Json body{{"path", path}, {"size", size}, {"last_modified_ns", mtimeNs}};
    if (shareID) body["share_id"] = *shareID;
    Items headers;
    // The condition states what the caller expects to find: a given etag means replace exactly
    // that version, none means the file must not exist yet.
    if (ifMatch) headers.emplace_back("If-Match", *ifMatch);
    else headers.emplace_back("If-None-Match", "*");
    return post("api/desktop/v1/uploads/init", body, headers);
}

Reply ApiSession::upload(const std::string& path, const std::string& bytes, std::int64_t mtimeNs,
                         const std::optional<std::string>& ifMatch, const std::optional<std::string>& shareID) const {
    // Init, the parts in order, then completion. The first step that does not answer 200 ends the
    // sequence, and the upload is left open on the service.
    Reply init = uploadInit(path, static_cast<std::int64_t>(bytes.size()), mtimeNs, ifMatch, shareID);
    if (init.status != 200) return init;
    Json j = init.json();
    std::string id = j["upload_id"];
    std::int64_t size = j["chunk_size"], count = j["chunk_count"];
    for (std::int64_t i = 0; i < count; ++i) {
        // substr shortens the last part by itself: five bytes with a chunk size of 4 go as 4 and
        // 1. A start equal to the length, as with empty content, gives an empty part.
        Reply r = put("api/desktop/v1/uploads/" + id + "/" + std::to_string(i),
                      bytes.substr(static_cast<std::size_t>(i * size), static_cast<std::size_t>(size)));
        if (r.status != 200) return r;
    }
    return postEmpty("api/desktop/v1/uploads/" + id + "/complete");
}

std::vector<std::string> entryPaths(const Reply& treeReply) {
    std::vector<std::string> out;
    const Json tree = treeReply.json();
    // The reply must be a successful listing, since indexing a const Json does not add a missing
    // key.
    for (const Json& e : tree["entries"]) out.push_back(e["path"]);
    // Sorting makes comparisons independent of the order in the reply, so this cannot be used to
    // test that order.
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<Json> entryAt(const Reply& treeReply, const std::string& path) {
    const Json tree = treeReply.json();
    for (const Json& e : tree["entries"])
        if (e["path"] == path) return e;
    return std::nullopt;
}

}  // namespace zelu::testing
