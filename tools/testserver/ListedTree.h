// ListedTree: a listing of a folder's subtree held compactly, one small record per entry
// with every path and etag in one text buffer.
//
// The tree route reads, sorts and sends listings of millions of entries; a vector of
// Entry would cost two heap blocks and about 180 bytes per entry, several gigabytes at
// ten million.
//
//   ListedTree tree;
//   std::size_t docs = tree.add(ListedTree::top, "Docs", 11, true, 0, t, "77e0...");
//   tree.add(docs, "a.txt", 12, false, 3, t, "9f2c...");       // "Docs/a.txt"
//   tree.sortByPath();
//   for (const ListedTree::Record& r : tree.records()) use(tree.path(r), r.size);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelu::testserver {


class ListedTree {
public:
    struct Record {
        std::uint64_t pathAt = 0, etagAt = 0;  // offsets into the text buffer
        std::uint32_t pathSize = 0, etagSize = 0;
        std::int64_t id = 0, size = 0, mtimeNs = 0;
        bool folder = false;
    };

    static constexpr std::size_t top = std::size_t(-1);  // the listed folder itself, as a parent

    void reserve(std::size_t records, std::size_t textBytes);
    // Adds an entry named `name` in the folder of record `parent` (or at the top), and
    // gives its record's index, valid until the records are sorted.
    std::size_t add(std::size_t parent, std::string_view name, std::int64_t id, bool folder, std::int64_t size,
                    std::int64_t mtimeNs, std::string_view etag);
    void sortByPath();

    std::size_t size() const { return records_.size(); }
    std::size_t textBytes() const { return text_.size(); }
    bool empty() const { return records_.empty(); }
    const std::vector<Record>& records() const { return records_; }
    std::string_view path(const Record& r) const { return {text_.data() + r.pathAt, r.pathSize}; }
    std::string_view etag(const Record& r) const { return {text_.data() + r.etagAt, r.etagSize}; }

private:
    std::vector<Record> records_;
    std::string text_;
};

}  // namespace zelu::testserver
