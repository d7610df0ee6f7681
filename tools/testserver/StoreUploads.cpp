// Records of open uploads; their chunks are files of the BlobStore.
#include "StoreRows.h"

namespace zelu::testserver {

// Keeps all that is needed to finish the upload in a later request, the write condition included.
// The target is stored as a path, not an item id, as the file may not exist yet.
void Store::createUpload(const Upload& u) {
    std::lock_guard lock(mutex_);
    // findUpload compares with the same word "match", so both places must change together.
    const char* condition = u.condition.kind == Condition::Kind::Match ? "match" : "none-match";
    db_.prepare(
           "INSERT INTO uploads (id, user, share, path, size, mtime_ns, chunk_size, chunk_count, condition, "
           "condition_etag) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
        .bind(1, u.id)
        .bind(2, u.user)
        .bind(3, u.shareID)
        .bind(4, u.path)
        .bind(5, u.size)
        .bind(6, u.mtimeNs)
        .bind(7, u.chunkSize)
        .bind(8, u.chunkCount)
        .bind(9, std::string(condition))
        .bind(10, u.condition.etag)
        .run();
}

// The user is part of the search, so another user's upload looks the same as an unknown id.
std::optional<Upload> Store::findUpload(const std::string& uploadID, const std::string& user) {
    std::lock_guard lock(mutex_);
    Statement st = db_.prepare(
        "SELECT id, user, share, path, size, mtime_ns, chunk_size, chunk_count, condition, condition_etag "
        "FROM uploads WHERE id = ?1 AND user = ?2");
    st.bind(1, uploadID).bind(2, user);
    if (!st.step()) return std::nullopt;
    Upload u;
    u.id = st.text(0);
    u.user = st.text(1);
    u.shareID = st.optionalText(2);
    u.path = st.text(3);
    u.size = st.int64(4);
    u.mtimeNs = st.int64(5);
    u.chunkSize = st.int64(6);
    u.chunkCount = st.int64(7);
    u.condition.kind = st.text(8) == "match" ? Condition::Kind::Match : Condition::Kind::NoneMatch;
    u.condition.etag = st.text(9);
    return u;
}

// Removes the row only and leaves the chunks alone. An unknown id is no error, so a repeated call
// does nothing.
void Store::removeUploadRecord(const std::string& uploadID) {
    std::lock_guard lock(mutex_);
    db_.prepare("DELETE FROM uploads WHERE id = ?1").bind(1, uploadID).run();
}

}  // namespace zelu::testserver
