// Bulk import of a tree for seeding large tests. Statements are prepared once for the
// whole import, folders met on the way are remembered by path, and the etags of the
// folders above the changes are renewed once at the end: per-item etag propagation and
// per-item quota sums would make a 100,000-file import quadratic.
#include <map>
#include <set>

#include "HttpError.h"
#include "PathRules.h"
#include "ServerTexts.h"
#include "StoreRows.h"

namespace zelu::testserver {
namespace {

// What a lookup by parent and name key finds.
struct Existing {
    std::int64_t id = 0;
    bool folder = false;
    std::optional<std::string> blob;
};

// Works for one import and expects the caller to hold the store lock and an open transaction. Call
// add() for each item, then renewFolderETags() once, and take oldBlobs last. It keeps references
// to the scope and the database, which must outlive it.
class Importer {
public:
    Importer(Database& db, const Scope& scope) : scope_(scope), db_(db) { folders_[""] = scope.root; }

    void add(const ImportItem& item) {
        if (item.names.empty()) throw HttpError(400, texts::emptyPathNotAllowed);
        auto [parent, parentKey] = ensureParents(item.names);
        // The parent counts as changed even when the item is a folder that already exists.
        changed_.insert(parent);
        const std::string& name = item.names.back();
        std::optional<Existing> existing = child(parent, name);
        if (item.folder)
            addFolder(parent, parentKey + "/" + nameKey(name), name, item, existing);
        else
            addFile(parent, name, item, existing);
    }

    // Renews the etag of every changed folder and of every folder above one.
    void renewFolderETags() {
        // Each walk stops at the first folder already renewed, since everything above it was
        // renewed by the same earlier walk. With changes in /a/b and /a/c, one walk renews b, a
        // and the root; the other renews c and stops at a. In a share, the walk goes on above the
        // shared folder to the owner's root.
        std::set<std::int64_t> renewed;
        for (std::int64_t folder : changed_) {
            for (std::optional<std::int64_t> up = folder; up && renewed.insert(*up).second; up = parentOf(*up))
                setETag_.reset().bind(1, newETag()).bind(2, *up).run();
        }
    }

    // Blobs that replaced files pointed to. They may go only after the commit, because a rollback
    // brings back the rows that name them.
    std::vector<std::string> oldBlobs;

private:
    // The folder that holds the last name, and its path key; missing levels are created.
    std::pair<std::int64_t, std::string> ensureParents(const std::vector<std::string>& names) {
        // For the names a, b, f.txt the loop visits "/a" and "/a/b" and returns the id of b with
        // the key "/a/b". A single name skips the loop and gives the scope's root with an empty
        // key.
        std::int64_t current = scope_.root;
        std::string key;
        for (std::size_t i = 0; i + 1 < names.size(); ++i) {
            key += "/" + nameKey(names[i]);
            auto known = folders_.find(key);
            if (known != folders_.end()) {
                current = known->second;
                continue;
            }
            std::optional<Existing> next = child(current, names[i]);
            if (next && !next->folder) throw HttpError(409, texts::parentNotFolder);
            std::int64_t id = next ? next->id : insert(current, names[i], "folder", 0, nowNs(), std::nullopt);
            if (!next) changed_.insert(current);
            // Entries cannot go stale: an import neither moves nor removes folders, and the lock
            // keeps other operations out.
            folders_[key] = id;
            current = id;
        }
        return {current, key};
    }

    void addFolder(std::int64_t parent, const std::string& key, const std::string& name, const ImportItem& item,
                   const std::optional<Existing>& existing) {
        if (existing && !existing->folder) throw HttpError(409, texts::fileInTheWay);
        std::int64_t id = existing ? existing->id : insert(parent, name, "folder", 0, item.mtimeNs.value_or(nowNs()),
                                                           std::nullopt);
        // Without a time in the item, an existing folder keeps its own. With one, the folder
        // itself has changed, so it joins changed_ to get a new etag too.
        if (existing && item.mtimeNs) {
            setMtime_.reset().bind(1, *item.mtimeNs).bind(2, id).run();
            changed_.insert(id);
        }
        folders_[key] = id;
    }

    void addFile(std::int64_t parent, const std::string& name, const ImportItem& item,
                 const std::optional<Existing>& existing) {
        if (existing && existing->folder) throw HttpError(409, texts::folderInTheWay);
        std::int64_t mtime = item.mtimeNs.value_or(nowNs());
        if (!existing) {
            insert(parent, name, "file", item.size, mtime, item.blob);
            return;
        }
        // If two items name the same file, the second finds the row written by the first, replaces
        // its content and lists the first one's blob here.
        if (existing->blob) oldBlobs.push_back(*existing->blob);
        replace_.reset().bind(1, item.size).bind(2, mtime).bind(3, newETag()).bind(4, item.blob).bind(5, existing->id);
        replace_.run();
    }

    std::optional<Existing> child(std::int64_t parent, const std::string& name) {
        // Lookup goes by name key, so a differently spelled but equivalent name finds the existing
        // item; updates leave its stored name alone.
        child_.reset().bind(1, parent).bind(2, nameKey(name));
        if (!child_.step()) return std::nullopt;
        return Existing{child_.int64(0), child_.text(1) == "folder", child_.optionalText(2)};
    }

    std::optional<std::int64_t> parentOf(std::int64_t id) {
        parent_.reset().bind(1, id);
        if (!parent_.step() || parent_.isNull(0)) return std::nullopt;
        return parent_.int64(0);
    }

    std::int64_t insert(std::int64_t parent, const std::string& name, const char* kind, std::int64_t size,
                        std::int64_t mtimeNs, const std::optional<std::string>& blob) {
        // The owner comes from the scope, not from the person importing, so items added through a
        // share belong to the sharing user.
        insert_.reset()
            .bind(1, scope_.owner)
            .bind(2, parent)
            .bind(3, name)
            .bind(4, nameKey(name))
            .bind(5, std::string(kind))
            .bind(6, size)
            .bind(7, mtimeNs)
            .bind(8, newETag())
            .bind(9, blob)
            .run();
        return db_.lastInsertID();
    }

    const Scope& scope_;
    // Must stay declared above the statements: members are initialized in order of declaration,
    // and each prepare() call below uses db_.
    Database& db_;
    Statement child_ = db_.prepare("SELECT id, kind, blob FROM items WHERE parent = ?1 AND name_key = ?2");
    Statement parent_ = db_.prepare("SELECT parent FROM items WHERE id = ?1");
    Statement insert_ = db_.prepare(
        "INSERT INTO items (owner, parent, name, name_key, kind, size, mtime_ns, etag, blob) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    Statement replace_ = db_.prepare("UPDATE items SET size = ?1, mtime_ns = ?2, etag = ?3, blob = ?4 WHERE id = ?5");
    Statement setMtime_ = db_.prepare("UPDATE items SET mtime_ns = ?1 WHERE id = ?2");
    Statement setETag_ = db_.prepare("UPDATE items SET etag = ?1 WHERE id = ?2");
    std::map<std::string, std::int64_t> folders_;  // path of name keys ("/a/b") -> folder id
    std::set<std::int64_t> changed_;               // folders with a change directly inside or on them
};

}  // namespace

std::vector<std::string> Store::importItems(const Scope& scope, const std::vector<ImportItem>& items) {
    if (scope.fileKey) throw HttpError(403, texts::singleFileShare);
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    std::vector<std::string> oldBlobs;
    {
        // The inner scope destroys the importer, and with it the prepared statements, before the
        // commit.
        Importer importer(db_, scope);
        for (const ImportItem& item : items) importer.add(item);
        importer.renewFolderETags();
        oldBlobs = std::move(importer.oldBlobs);
    }
    // Compares the final total, so a replaced file counts only with its new size. With a quota of
    // 100 and 90 used, replacing a 50-byte file by one of 60 gives exactly 100 and passes; one
    // byte more throws before the commit, and nothing of the import is kept.
    if (usedSpaceLocked(scope.owner) > quotaOf(scope.owner)) throw HttpError(507, texts::quotaExceeded);
    tx.commit();
    return oldBlobs;
}

}  // namespace zelu::testserver
