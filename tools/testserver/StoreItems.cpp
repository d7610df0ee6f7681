// The file and folder tree.
#include "HttpError.h"
#include "PathRules.h"
#include "ServerTexts.h"
#include "StoreRows.h"

namespace zelu::testserver {
namespace {

// "*" matches whatever etag the item has. Both callers first make sure the item exists, so "*"
// amounts to "must exist". The comparison is exact, quotes included.
bool etagMatches(const std::string& condition, const std::string& etag) { return condition == "*" || condition == etag; }

// The order decides the reply. NoneMatch fails with 412 on a folder as well as on a file. Match
// gives 412 for a missing item or another etag, and the 409 for a folder comes only once its etag
// has matched.
void checkCondition(const std::optional<Item>& existing, const Condition& condition) {
    if (condition.kind == Condition::Kind::NoneMatch && existing) throw HttpError(412, texts::itemExists);
    if (condition.kind == Condition::Kind::Match) {
        if (!existing) throw HttpError(412, texts::itemGone);
        if (!etagMatches(condition.etag, existing->etag)) throw HttpError(412, texts::etagMismatch);
    }
    if (existing && existing->isFolder()) throw HttpError(409, texts::folderInTheWay);
}

}  // namespace

std::optional<Item> Store::itemByID(std::int64_t id) {
    Statement st = db_.prepare("SELECT " ZELU_ITEM_COLUMNS " FROM items WHERE id = ?1");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return readItem(st);
}

// Looks up by nameKey(name), not by the name as spelled, so two spellings with the same key are
// the same child. The unique index on (parent, name_key) means there is at most one row.
std::optional<Item> Store::child(std::int64_t parent, const std::string& name) {
    Statement st = db_.prepare("SELECT " ZELU_ITEM_COLUMNS " FROM items WHERE parent = ?1 AND name_key = ?2");
    st.bind(1, parent).bind(2, nameKey(name));
    if (!st.step()) return std::nullopt;
    return readItem(st);
}

// Finds the item and its parent without throwing, and leaves the caller to choose the error. For
// {"a", "b", "c"} the loop walks a and b, then parent is b and item is c, or empty if c is free.
// If a is missing, both stay empty; if a is a file, fileInPath is set too. An empty path gives the
// root with no parent. Takes no lock, so callers hold mutex_.
Store::Located Store::locate(const Scope& scope, const std::vector<std::string>& names) {
    Located at;
    std::optional<Item> current = itemByID(scope.root);
    if (names.empty()) {
        at.item = current;
        return at;
    }
    // In a share of one file the root is the folder around it, so without this test the names of
    // its neighbours would resolve too.
    if (scope.fileKey && (names.size() != 1 || nameKey(names[0]) != *scope.fileKey)) return at;
    for (std::size_t i = 0; current && i + 1 < names.size(); ++i) {
        current = child(current->id, names[i]);
        if (current && !current->isFolder()) {
            at.fileInPath = true;
            return at;
        }
    }
    if (!current) return at;
    at.parent = current;
    at.item = child(current->id, names.back());
    return at;
}

// Shared gate of the writing methods. It refuses the root itself and, in a share of one file,
// every path but that file's name. It needs only the scope, so it runs before the lock is taken.
void Store::checkWritableName(const Scope& scope, const std::vector<std::string>& names) {
    if (names.empty()) throw HttpError(400, texts::emptyPathNotAllowed);
    if (scope.fileKey && (names.size() != 1 || nameKey(names[0]) != *scope.fileKey))
        throw HttpError(403, texts::singleFileShare);
}

// fileInPath is tested first because parent is empty in that case too, and the reply would
// otherwise say that the parent is missing.
Item Store::requireParent(const Located& at) {
    if (at.fileInPath) throw HttpError(409, texts::parentNotFolder);
    if (!at.parent) throw HttpError(409, texts::parentMissing);
    return *at.parent;
}

// Walks like locate but creates each missing folder, leaving out the last name: with {"a", "b",
// "f"} and only a present, it makes b and returns it. It writes, so it must run inside the
// caller's transaction, and the scope's root row must exist.
Item Store::ensureParents(const Scope& scope, const std::vector<std::string>& names) {
    Item current = *itemByID(scope.root);
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        std::optional<Item> next = child(current.id, names[i]);
        if (next && !next->isFolder()) throw HttpError(409, texts::parentNotFolder);
        if (!next) {
            insertItem(scope.owner, current.id, names[i], "folder", 0, nowNs(), std::nullopt);
            touchAncestors(current.id);
            // Read back because insertItem returns only the id, and the next round needs the whole
            // item.
            next = child(current.id, names[i]);
        }
        current = *next;
    }
    return current;
}

// Writes the name and its key together, as child searches by the key alone. Does not change the
// etags above; callers follow it with touchAncestors.
std::int64_t Store::insertItem(const std::string& owner, std::int64_t parent, const std::string& name,
                               const std::string& kind, std::int64_t size, std::int64_t mtimeNs,
                               const std::optional<std::string>& blob) {
    db_.prepare(
           "INSERT INTO items (owner, parent, name, name_key, kind, size, mtime_ns, etag, blob) "
           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
        .bind(1, owner)
        .bind(2, parent)
        .bind(3, name)
        .bind(4, nameKey(name))
        .bind(5, kind)
        .bind(6, size)
        .bind(7, mtimeNs)
        .bind(8, newETag())
        .bind(9, blob)
        .run();
    return db_.lastInsertID();
}

// Gives the folder and each one above it a new etag, up to the root, whose parent is null. A
// folder's etag thereby stands for everything below it, which listWithVersion relies on when it
// returns that etag as the listing's version.
void Store::touchAncestors(std::optional<std::int64_t> folder) {
    while (folder) {
        db_.prepare("UPDATE items SET etag = ?1 WHERE id = ?2").bind(1, newETag()).bind(2, *folder).run();
        std::optional<Item> item = itemByID(*folder);
        folder = item ? item->parent : std::nullopt;
    }
}

// Includes the item itself, so a file yields its own blob. Must be called before the rows are
// deleted, as the blob names are found through them.
std::vector<std::string> Store::subtreeBlobs(std::int64_t id) {
    Statement st = db_.prepare(
        "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT i.id FROM items i JOIN sub ON i.parent = sub.id) "
        "SELECT blob FROM items WHERE id IN (SELECT id FROM sub) AND blob IS NOT NULL");
    st.bind(1, id);
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.text(0));
    return out;
}

// oldSize is what the replaced file gives back, 0 for a new one. With quota 100, 80 used and an
// old size of 30, a new size of 40 passes (50 against 60), while 60 fails (50 against 40).
void Store::checkQuota(const std::string& owner, std::int64_t oldSize, std::int64_t newSize) {
    std::int64_t quota = quotaOf(owner);
    // Compared without a sum that could overflow for a hostile size.
    if (newSize > quota || usedSpaceLocked(owner) - oldSize > quota - newSize)
        throw HttpError(507, texts::quotaExceeded);
}

std::optional<Item> Store::find(const Scope& scope, const std::vector<std::string>& names) {
    std::lock_guard lock(mutex_);
    return locate(scope, names).item;
}

std::pair<Item, bool> Store::createFolder(const Scope& scope, const std::vector<std::string>& names,
                                          std::int64_t mtimeNs, bool parents) {
    if (names.empty()) throw HttpError(400, texts::emptyPathNotAllowed);
    if (scope.fileKey) throw HttpError(403, texts::singleFileShare);
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    Located at = locate(scope, names);
    if (at.item) {
        if (!at.item->isFolder()) throw HttpError(409, texts::fileInTheWay);
        // Nothing has been written yet, so there is nothing to commit. An existing folder counts
        // as success, and false tells the caller that it was not created.
        return {*at.item, false};
    }
    Item parent = parents ? ensureParents(scope, names) : requireParent(at);
    std::int64_t id = insertItem(scope.owner, parent.id, names.back(), "folder", 0, mtimeNs, std::nullopt);
    touchAncestors(parent.id);
    tx.commit();
    return {*itemByID(id), true};
}

// Without ifMatch the removal is unconditional. A folder goes with everything below it.
void Store::remove(const Scope& scope, const std::vector<std::string>& names,
                   const std::optional<std::string>& ifMatch) {
    checkWritableName(scope, names);
    std::vector<std::string> blobs;
    {
        std::lock_guard lock(mutex_);
        Transaction tx(db_);
        Located at = locate(scope, names);
        if (!at.item) throw HttpError(404, texts::itemNotFound);
        if (ifMatch && !etagMatches(*ifMatch, at.item->etag)) throw HttpError(412, texts::etagMismatch);
        blobs = subtreeBlobs(at.item->id);
        db_.prepare(
               "DELETE FROM items WHERE id IN (WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
               "SELECT i.id FROM items i JOIN sub ON i.parent = sub.id) SELECT id FROM sub)")
            .bind(1, at.item->id)
            .run();
        touchAncestors(at.item->parent);
        tx.commit();
    }
    // Blobs go only after the commit and outside the lock. If a step before fails, the rows still
    // have their content; a failure here leaves a blob without a row, not a row without its blob.
    for (const std::string& blob : blobs) blobs_.removeBlob(blob);
}

Commit Store::commitFile(const Scope& scope, const std::vector<std::string>& names, std::int64_t size,
                         std::int64_t mtimeNs, const std::string& blob, const Condition& condition, bool parents) {
    checkWritableName(scope, names);
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    Located at = locate(scope, names);
    // Checked here even if checkUploadStart passed earlier, because the item may have changed
    // while the lock was free.
    checkCondition(at.item, condition);
    Item parent = parents ? ensureParents(scope, names) : requireParent(at);
    checkQuota(scope.owner, at.item ? at.item->size : 0, size);
    Commit commit;
    std::int64_t id;
    // Replacing keeps the row and its id, so shares that refer to the item stay valid, and the
    // stored spelling of the name stays too. The old blob is not removed here but named in the
    // result.
    if (at.item) {
        id = at.item->id;
        commit.oldBlob = at.item->blob;
        db_.prepare("UPDATE items SET size = ?1, mtime_ns = ?2, etag = ?3, blob = ?4 WHERE id = ?5")
            .bind(1, size)
            .bind(2, mtimeNs)
            .bind(3, newETag())
            .bind(4, blob)
            .bind(5, id)
            .run();
    } else {
        id = insertItem(scope.owner, parent.id, names.back(), "file", size, mtimeNs, blob);
    }
    touchAncestors(parent.id);
    tx.commit();
    commit.item = *itemByID(id);
    return commit;
}

// Never replaces anything: the target name must be free. Missing folders on the way to it are
// created.
Item Store::move(const Scope& scope, const std::vector<std::string>& from, const std::vector<std::string>& to) {
    checkWritableName(scope, from);
    checkWritableName(scope, to);
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    Located source = locate(scope, from);
    if (!source.item) throw HttpError(404, texts::itemNotFound);
    if (locate(scope, to).item) throw HttpError(409, texts::nameTaken);
    Item parent = ensureParents(scope, to);
    // Climbs from the new parent to the root. Meeting the source on the way means the target lies
    // inside it, as when a moves to a/b, and the move would cut that branch off from the root in a
    // loop.
    for (std::optional<std::int64_t> up = parent.id; up; up = itemByID(*up)->parent)
        if (*up == source.item->id) throw HttpError(409, texts::moveIntoItself);
    std::int64_t id = source.item->id;
    // A moved item and everything below it count as changed.
    db_.prepare(
           "UPDATE items SET etag = lower(hex(randomblob(8))) WHERE id IN (WITH RECURSIVE sub(id) AS "
           "(SELECT ?1 UNION ALL SELECT i.id FROM items i JOIN sub ON i.parent = sub.id) SELECT id FROM sub)")
        .bind(1, id)
        .run();
    // Only this row changes place; everything below follows through its parent ids.
    db_.prepare("UPDATE items SET parent = ?1, name = ?2, name_key = ?3 WHERE id = ?4")
        .bind(1, parent.id)
        .bind(2, to.back())
        .bind(3, nameKey(to.back()))
        .bind(4, id)
        .run();
    // Both chains are touched because the old folder lost an item and the new one gained it.
    // source still holds the parent read before the update.
    touchAncestors(source.item->parent);
    touchAncestors(parent.id);
    tx.commit();
    return *itemByID(id);
}

std::pair<Item, std::shared_ptr<BlobReader>> Store::openFile(const Scope& scope,
                                                             const std::vector<std::string>& names) {
    std::lock_guard lock(mutex_);
    Located at = locate(scope, names);
    if (!at.item) throw HttpError(404, texts::itemNotFound);
    if (at.item->isFolder() || !at.item->blob) throw HttpError(409, texts::isAFolder);
    // Opened while the lock is held. remove deletes its rows under the same lock before dropping
    // blobs, so it cannot take this one between the lookup and the opening.
    return {*at.item, blobs_.open(*at.item->blob)};
}

// Makes the checks of commitFile before data is sent, but writes and reserves nothing. The parent
// folder must already exist.
void Store::checkUploadStart(const Scope& scope, const std::vector<std::string>& names, std::int64_t size,
                             const Condition& condition) {
    checkWritableName(scope, names);
    std::lock_guard lock(mutex_);
    Located at = locate(scope, names);
    checkCondition(at.item, condition);
    requireParent(at);
    checkQuota(scope.owner, at.item ? at.item->size : 0, size);
}

}  // namespace zelu::testserver
