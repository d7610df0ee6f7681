// Listings of the tree: everything below a folder, with paths relative to it.
//
// The owner's items are read in one pass over the owner index and the subtree is put
// together in memory, then sorted by path. A recursive query that builds each path in
// SQL and sorts in a temporary b-tree costs several times as much per item, and a
// listing of 100,000 items is the service's most expensive request.
#include <algorithm>
#include <cstdint>

#include "HttpError.h"
#include "ListedTree.h"
#include "ServerTexts.h"
#include "StoreRows.h"

namespace zelu::testserver {
namespace {

// The owner's items, each under its own name only (a ListedTree of one-level paths), with
// the parent of each.
struct OwnedRows {
    ListedTree items;
    std::vector<std::int64_t> parents;
};

OwnedRows ownedRows(Database& db, const std::string& owner) {
    OwnedRows rows;
    Statement count = db.prepare("SELECT count(*), coalesce(sum(length(CAST(name AS BLOB)) + length(etag)), 0) FROM items WHERE owner = ?1");
    count.bind(1, owner);
    if (count.step()) {  // grown by doubling, the rows would be copied about
        rows.items.reserve(std::size_t(count.int64(0)), std::size_t(count.int64(1)));
        rows.parents.reserve(std::size_t(count.int64(0)));
    }
    Statement st = db.prepare(
        "SELECT id, parent, name, kind, size, mtime_ns, etag FROM items WHERE owner = ?1 AND parent IS NOT NULL");
    st.bind(1, owner);
    while (st.step()) {
        const bool folder = st.view(3) == "folder";
        rows.items.add(ListedTree::top, st.view(2), st.int64(0), folder, folder ? 0 : st.int64(4), st.int64(5),
                       st.view(6));
        rows.parents.push_back(st.int64(1));
    }
    return rows;
}

// Walks down from `top` through the rows, taking each row below it once. The children
// of a folder are found as one run of (parent, row) pairs sorted by parent.
ListedTree assemble(OwnedRows rows, std::int64_t top) {
    std::vector<std::pair<std::int64_t, std::uint32_t>> byParent;
    byParent.reserve(rows.parents.size());
    for (std::uint32_t i = 0; i < rows.parents.size(); ++i) byParent.emplace_back(rows.parents[i], i);
    std::sort(byParent.begin(), byParent.end());
    ListedTree out;
    out.reserve(rows.items.size(), 2 * rows.items.textBytes());
    std::vector<std::pair<std::int64_t, std::size_t>> folders{{top, ListedTree::top}};  // id, its record in `out`
    while (!folders.empty()) {
        const auto [folder, at] = folders.back();
        folders.pop_back();
        auto child = std::lower_bound(byParent.begin(), byParent.end(), std::make_pair(folder, std::uint32_t{0}));
        for (; child != byParent.end() && child->first == folder; ++child) {
            const ListedTree::Record& row = rows.items.records()[child->second];
            const std::size_t added = out.add(at, rows.items.path(row), row.id, row.folder, row.size, row.mtimeNs,
                                              rows.items.etag(row));
            if (row.folder) folders.emplace_back(row.id, added);
        }
    }
    rows = {};  // before the sort, which needs no more room
    std::vector<std::pair<std::int64_t, std::uint32_t>>().swap(byParent);
    out.sortByPath();
    return out;
}

}  // namespace

ListedTree Store::subtree(const Item& folder) { return assemble(ownedRows(db_, folder.owner), folder.id); }

Listing Store::listWithVersion(const Scope& scope, const std::vector<std::string>& prefix) {
    std::lock_guard lock(mutex_);
    if (scope.fileKey) {
        if (!prefix.empty()) throw HttpError(404, texts::itemNotFound);
        Statement st = db_.prepare("SELECT " ZELU_ITEM_COLUMNS " FROM items WHERE parent = ?1 AND name_key = ?2");
        st.bind(1, scope.root).bind(2, *scope.fileKey);
        Listing out{{}, "none"};
        if (st.step()) {
            Item item = readItem(st);
            out.tree.add(ListedTree::top, item.name, item.id, item.isFolder(), item.isFolder() ? 0 : item.size,
                         item.mtimeNs, item.etag);
            out.version = item.etag;
        }
        return out;
    }
    Located at = locate(scope, prefix);
    if (!at.item) throw HttpError(404, texts::itemNotFound);
    if (!at.item->isFolder()) throw HttpError(409, texts::notAFolder);
    return {subtree(*at.item), at.item->etag};
}

}  // namespace zelu::testserver
