// Shares and the scope a request works in.
#include "HttpError.h"
#include "PathRules.h"
#include "ServerTexts.h"
#include "StoreRows.h"

namespace zelu::testserver {
namespace {

// Any short word is accepted, so clients can be shown unknown values; only "write" and
// "manage" (exactly) allow changes.
void checkPermission(const std::string& permission) {
    // Letters, "_" and "-" only, 1 to 32 characters: "read-only" passes, "read only" and "level2"
    // do not.
    bool ok = !permission.empty() && permission.size() <= 32 &&
              permission.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-") ==
                  std::string::npos;
    if (!ok) throw HttpError(400, texts::badPermission);
}

}  // namespace

std::string Store::createShare(const std::string& owner, const std::string& path, const std::string& grantee,
                               const std::string& permission) {
    checkPermission(permission);
    std::vector<std::string> names = splitClientPath(path);
    if (names.empty()) throw HttpError(400, texts::emptyPathNotAllowed);
    // Called before the lock below, because resolveScope locks mutex_ itself.
    Scope ownerScope = resolveScope(owner, std::nullopt);
    if (!findUser(grantee)) throw HttpError(404, texts::unknownUser);
    std::lock_guard lock(mutex_);
    Located at = locate(ownerScope, names);
    if (!at.item) throw HttpError(404, texts::itemNotFound);
    std::string id = "sh-" + randomHex(8);
    // seq is one above the highest present, or 1 in an empty table. sharesFor sorts by it, which
    // lists shares in the order they were created.
    db_.prepare(
           "INSERT INTO shares (id, seq, item, owner, grantee, permission) "
           "VALUES (?1, (SELECT COALESCE(MAX(seq), 0) + 1 FROM shares), ?2, ?3, ?4, ?5)")
        .bind(1, id)
        .bind(2, at.item->id)
        .bind(3, owner)
        .bind(4, grantee)
        .bind(5, permission)
        .run();
    return id;
}

void Store::setSharePermission(const std::string& shareID, const std::string& permission) {
    checkPermission(permission);
    std::lock_guard lock(mutex_);
    db_.prepare("UPDATE shares SET permission = ?1 WHERE id = ?2").bind(1, permission).bind(2, shareID).run();
    // The update counts a matched row even if the permission stays the same, so 0 means that the
    // id is unknown.
    if (db_.changes() == 0) throw HttpError(404, texts::unknownShare);
}

void Store::removeShare(const std::string& shareID) {
    std::lock_guard lock(mutex_);
    db_.prepare("DELETE FROM shares WHERE id = ?1").bind(1, shareID).run();
    if (db_.changes() == 0) throw HttpError(404, texts::unknownShare);
}

std::vector<ShareView> Store::sharesFor(const std::string& grantee) {
    std::lock_guard lock(mutex_);
    Statement st = db_.prepare(
        "SELECT s.id, s.owner, s.grantee, s.permission, "
        "i.id, i.owner, i.parent, i.name, i.kind, i.size, i.mtime_ns, i.etag, i.blob "
        "FROM shares s JOIN items i ON i.id = s.item WHERE s.grantee = ?1 ORDER BY s.seq");
    st.bind(1, grantee);
    std::vector<ShareView> out;
    while (st.step()) {
        // The item's columns start at 4 and must keep the order of ZELU_ITEM_COLUMNS, since
        // readItem goes by position.
        ShareView v{st.text(0), st.text(1), st.text(2), st.text(3), readItem(st, 4), 0};
        out.push_back(std::move(v));
    }
    // A folder's size is the sum of the files below it: 10 and 20 give 30. Subfolders are listed
    // with size 0 and add nothing. Each shared folder costs a pass over its owner's items.
    for (ShareView& v : out) {
        if (!v.item.isFolder()) {
            v.size = v.item.size;
            continue;
        }
        const ListedTree below = subtree(v.item);
        for (const ListedTree::Record& e : below.records()) v.size += e.size;
    }
    return out;
}

// Turns a user and an optional share into the root, owner and permission that the tree methods
// work with. Without a share, or with "my_drive", it is the user's own root with "manage".
Scope Store::resolveScope(const std::string& user, const std::optional<std::string>& shareID) {
    std::lock_guard lock(mutex_);
    if (!shareID || *shareID == "my_drive") {
        Statement st = db_.prepare("SELECT root FROM users WHERE name = ?1");
        st.bind(1, user);
        if (!st.step()) throw HttpError(404, texts::unknownUser);
        return Scope{user, st.int64(0), std::nullopt, "manage", std::nullopt};
    }
    Statement st = db_.prepare(
        "SELECT s.owner, s.permission, i.id, i.parent, i.kind, i.name FROM shares s "
        "JOIN items i ON i.id = s.item WHERE s.id = ?1 AND s.grantee = ?2");
    st.bind(1, *shareID).bind(2, user);
    // The query also asks for the grantee, so a share given to someone else gets the same 404 as
    // an unknown id.
    if (!st.step()) throw HttpError(404, texts::unknownShare);
    // The owner is the share's owner, not the user asking, so new items and the quota check go to
    // the owner's account.
    Scope scope{st.text(0), st.int64(2), std::nullopt, st.text(1), *shareID};
    // A file cannot be a root to walk from, so the scope starts at its parent and fileKey narrows
    // it to the one name. A file with parent 7 gives root 7.
    if (st.text(4) != "folder") {
        scope.root = st.int64(3);
        scope.fileKey = nameKey(st.text(5));
    }
    return scope;
}

}  // namespace zelu::testserver
