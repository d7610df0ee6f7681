/*
 * Writes a tree listing as JSON text in pieces. Each `next` call refills `piece_` and resumes at
 * `nextEntry_`: the first adds the opening with the count, the last adds `tail_` and the closing
 * brackets, and later calls give an empty view. The shared pointer keeps the tree alive while it
 * is being read.
 */
#include "ListingJSON.h"

#include "HttpSupport.h"

namespace zelu::testserver {
namespace {

// Most names and every etag are plain ASCII with nothing to escape; anything else goes
// through the JSON library so the escapes and the replacement of broken UTF-8 are its own.
void appendString(std::string& out, std::string_view text) {
    bool plain = true;
    for (unsigned char c : text) plain = plain && c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    if (!plain) {
        out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

void appendEntry(std::string& out, const ListedTree& tree, const ListedTree::Record& e) {
    // Keys are written by hand in sorted order, the order in which the JSON library dumps an
    // object; a new key must go in its sorted place.
    out += "{\"etag\":";
    appendString(out, tree.etag(e));
    out += ",\"mtime_ns\":";
    out += std::to_string(e.mtimeNs);
    out += ",\"path\":";
    appendString(out, tree.path(e));
    out += ",\"resource_id\":\"r";
    out += std::to_string(e.id);
    out += "\",\"size_bytes\":";
    out += std::to_string(e.size);
    out += e.folder ? ",\"type\":\"folder\"}" : ",\"type\":\"file\"}";
}

}  // namespace

ListingText::ListingText(std::shared_ptr<const ListedTree> tree, std::string tail)
    : tree_(std::move(tree)), tail_(std::move(tail)) {}

ListingText ListingText::treeReply(std::shared_ptr<const ListedTree> tree, const std::string& userID,
                                   const std::string& scope) {
    std::string tail = ",\"scope\":";
    appendString(tail, scope);
    tail += ",\"user_id\":";
    appendString(tail, userID);
    return ListingText(std::move(tree), std::move(tail));
}

ListingText ListingText::adminTree(std::shared_ptr<const ListedTree> tree) { return ListingText(std::move(tree), ""); }

std::string_view ListingText::next() {
    piece_.clear();
    if (ended_) return {};
    const auto& records = tree_->records();
    if (!begun_) {
        begun_ = true;
        piece_ += "{\"count\":";
        piece_ += std::to_string(records.size());
        piece_ += ",\"entries\":[";
    }
    // The size is tested before an entry, not after, so a piece may pass `pieceBytes` by an entry,
    // and each call before the end makes progress even with a very long path.
    for (; nextEntry_ < records.size() && piece_.size() < pieceBytes; ++nextEntry_) {
        if (nextEntry_ > 0) piece_ += ',';
        appendEntry(piece_, *tree_, records[nextEntry_]);
    }
    // Tested apart from the loop, so an empty tree still closes in its first piece:
    // {"count":0,"entries":[]} for `adminTree`.
    if (nextEntry_ == records.size()) {
        piece_ += ']';
        piece_ += tail_;
        piece_ += '}';
        ended_ = true;
    }
    return piece_;
}

std::string ListingText::rest() {
    std::string out;
    for (std::string_view piece = next(); !piece.empty(); piece = next()) out += piece;
    return out;
}

}  // namespace zelu::testserver
