// The JSON text of tree listings, written straight from the entries: the bytes a JSON
// document of them would dump (keys in sorted order, compact, the same escapes), without
// building the document, which costs seconds at 100,000 entries. The text is made a piece
// at a time as it is sent, so a listing of millions of entries is never held whole.
//
//   ListingText text = ListingText::treeReply(tree, scope.owner, "my_drive");
//   for (std::string_view piece = text.next(); !piece.empty(); piece = text.next()) send(piece);
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "ListedTree.h"

namespace zelu::testserver {

class ListingText {
public:
    // {"count", "entries", "scope", "user_id"}: the desktop API's tree reply.
    static ListingText treeReply(std::shared_ptr<const ListedTree> tree, const std::string& userID,
                                 const std::string& scope);
    // {"count", "entries"}: the admin interface's tree.
    static ListingText adminTree(std::shared_ptr<const ListedTree> tree);

    // The next piece of about `pieceBytes` or more, valid until the next call; empty once
    // the whole text has been given.
    std::string_view next();
    // The rest of the text in one string.
    std::string rest();

    static constexpr std::size_t pieceBytes = 64 * 1024;

private:
    ListingText(std::shared_ptr<const ListedTree> tree, std::string tail);

    std::shared_ptr<const ListedTree> tree_;
    std::string tail_;  // the members after "entries", each led by a comma
    std::size_t nextEntry_ = 0;
    bool begun_ = false, ended_ = false;
    std::string piece_;
};

}  // namespace zelu::testserver
