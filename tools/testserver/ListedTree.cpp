/*
 * Builds paths in one growing buffer: `add` copies the parent's full path, a slash and the name to
 * the end of `text_`, then the etag. Records hold offsets, not pointers, so they survive the
 * buffer's growth, and sorting moves records alone. A parent must be added before its children,
 * and all of them before `sortByPath`.
 */
#include "ListedTree.h"

#include <algorithm>

namespace zelu::testserver {

void ListedTree::reserve(std::size_t records, std::size_t textBytes) {
    records_.reserve(records);
    text_.reserve(textBytes);
}

std::size_t ListedTree::add(std::size_t parent, std::string_view name, std::int64_t id, bool folder,
                            std::int64_t size, std::int64_t mtimeNs, std::string_view etag) {
    Record r;
    r.pathAt = text_.size();
    if (parent != top) {
        const Record& above = records_[parent];
        text_.append(text_, above.pathAt, above.pathSize);  // the string's own append copes with its own text
        text_ += '/';
    }
    text_ += name;
    r.pathSize = std::uint32_t(text_.size() - r.pathAt);
    r.etagAt = text_.size();
    r.etagSize = std::uint32_t(etag.size());
    text_ += etag;
    r.id = id;
    r.folder = folder;
    r.size = size;
    r.mtimeNs = mtimeNs;
    records_.push_back(r);
    return records_.size() - 1;
}

void ListedTree::sortByPath() {
    // Byte order, so "Docs.txt" comes between "Docs" and "Docs/a.txt".
    std::sort(records_.begin(), records_.end(), [this](const Record& a, const Record& b) { return path(a) < path(b); });
}

}  // namespace zelu::testserver
