// Listings of the tree: everything below a folder, with paths relative to it.
//
// The owner's items are read in one pass over the owner index and the subtree is put
// together in memory, then sorted by path. A recursive query that builds each path in
// SQL and sorts in a temporary b-tree costs several times as much per item, and a
// listing of 100,000 items is the service's most expensive request.
#include <algorithm>
#include <cstdint>
#include <numeric>

#include "HttpError.h"
#include "ServerTexts.h"
#include "StoreRows.h"

namespace zelu::testserver {
namespace {

struct Row {
    std::int64_t parent = 0;
    std::string name;
    Entry entry;  // all but the path
};

std::vector<Row> ownedRows(Database& db, const std::string& owner) {
    Statement st = db.prepare(
        "SELECT id, parent, name, kind, size, mtime_ns, etag FROM items WHERE owner = ?1 AND parent IS NOT NULL");
    st.bind(1, owner);
    std::vector<Row> rows;
    Statement count = db.prepare("SELECT count(*) FROM items WHERE owner = ?1");
    count.bind(1, owner);
    if (count.step()) rows.reserve(std::size_t(count.int64(0)));  // grown by doubling, the rows would be moved about
    while (st.step()) {
        Row row{st.int64(1), st.text(2), {}};
        row.entry.id = st.int64(0);
        row.entry.folder = st.text(3) == "folder";
        row.entry.size = row.entry.folder ? 0 : st.int64(4);
        row.entry.mtimeNs = st.int64(5);
        row.entry.etag = st.text(6);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Walks down from `top` through the rows, taking each row below it once. Rows are sorted
// by parent and entries by path through small index pairs rather than moved about whole.
std::vector<Entry> assemble(std::vector<Row>& rows, std::int64_t top) {
    std::vector<std::pair<std::int64_t, std::uint32_t>> byParent;  // the children of a folder are one run
    byParent.reserve(rows.size());
    for (std::uint32_t i = 0; i < rows.size(); ++i) byParent.emplace_back(rows[i].parent, i);
    std::sort(byParent.begin(), byParent.end());
    std::vector<Entry> out;
    out.reserve(rows.size());
    std::vector<std::pair<std::int64_t, std::string>> folders{{top, ""}};  // id, path prefix
    while (!folders.empty()) {
        auto [folder, prefix] = std::move(folders.back());
        folders.pop_back();
        auto child = std::lower_bound(byParent.begin(), byParent.end(), std::make_pair(folder, std::uint32_t{0}));
        for (; child != byParent.end() && child->first == folder; ++child) {
            Row& row = rows[child->second];
            Entry& entry = out.emplace_back(std::move(row.entry));
            entry.path = prefix + row.name;
            if (entry.folder) folders.emplace_back(entry.id, entry.path + "/");
        }
    }
    std::vector<std::uint32_t> order(out.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&out](std::uint32_t a, std::uint32_t b) { return out[a].path < out[b].path; });
    std::vector<Entry> sorted;
    sorted.reserve(out.size());
    for (std::uint32_t i : order) sorted.push_back(std::move(out[i]));
    return sorted;
}

}  // namespace

std::vector<Entry> Store::subtree(const Item& folder) {
    std::vector<Row> rows = ownedRows(db_, folder.owner);
    return assemble(rows, folder.id);
}

std::vector<Entry> Store::list(const Scope& scope, const std::vector<std::string>& prefix) {
    return listWithVersion(scope, prefix).entries;
}

Listing Store::listWithVersion(const Scope& scope, const std::vector<std::string>& prefix) {
    std::lock_guard lock(mutex_);
    if (scope.fileKey) {
        if (!prefix.empty()) throw HttpError(404, texts::itemNotFound);
        Statement st = db_.prepare("SELECT " ZELU_ITEM_COLUMNS " FROM items WHERE parent = ?1 AND name_key = ?2");
        st.bind(1, scope.root).bind(2, *scope.fileKey);
        Listing out{{}, "none"};
        if (st.step()) {
            Item item = readItem(st);
            out.entries.push_back(Entry{item.name, item.id, item.isFolder(), item.isFolder() ? 0 : item.size,
                                        item.mtimeNs, item.etag});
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
