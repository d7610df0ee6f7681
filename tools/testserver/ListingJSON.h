// The JSON text of tree listings, written straight from the entries: the bytes a JSON
// document of them would dump (keys in sorted order, compact, the same escapes), without
// building the document, which costs seconds at 100,000 entries.
//
//   res.body = treeReplyJSON(entries, scope.owner, "my_drive");
#pragma once

#include <string>
#include <vector>

#include "Store.h"

namespace zelu::testserver {

// {"count", "entries", "scope", "user_id"}: the desktop API's tree reply.
std::string treeReplyJSON(const std::vector<Entry>& entries, const std::string& userID, const std::string& scope);
// {"count", "entries"}: the admin interface's tree.
std::string adminTreeJSON(const std::vector<Entry>& entries);

}  // namespace zelu::testserver
