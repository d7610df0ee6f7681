#include "ListingJSON.h"

#include "HttpSupport.h"

namespace zelu::testserver {
namespace {

// Most names and every etag are plain ASCII with nothing to escape; anything else goes
// through the JSON library so the escapes and the replacement of broken UTF-8 are its own.
void appendString(std::string& out, const std::string& text) {
    bool plain = true;
    for (unsigned char c : text) plain = plain && c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    if (!plain) {
        out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

void appendEntry(std::string& out, const Entry& e) {
    out += "{\"etag\":";
    appendString(out, e.etag);
    out += ",\"mtime_ns\":";
    out += std::to_string(e.mtimeNs);
    out += ",\"path\":";
    appendString(out, e.path);
    out += ",\"resource_id\":\"r";
    out += std::to_string(e.id);
    out += "\",\"size_bytes\":";
    out += std::to_string(e.size);
    out += e.folder ? ",\"type\":\"folder\"}" : ",\"type\":\"file\"}";
}

// `{"count":N,"entries":[...]` without the closing brace.
std::string countAndEntries(const std::vector<Entry>& entries) {
    std::string out;
    out.reserve(entries.size() * 160 + 64);
    out += "{\"count\":";
    out += std::to_string(entries.size());
    out += ",\"entries\":[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ',';
        appendEntry(out, entries[i]);
    }
    out += ']';
    return out;
}

}  // namespace

std::string treeReplyJSON(const std::vector<Entry>& entries, const std::string& userID, const std::string& scope) {
    std::string out = countAndEntries(entries);
    out += ",\"scope\":";
    appendString(out, scope);
    out += ",\"user_id\":";
    appendString(out, userID);
    out += '}';
    return out;
}

std::string adminTreeJSON(const std::vector<Entry>& entries) { return countAndEntries(entries) + "}"; }

}  // namespace zelu::testserver
