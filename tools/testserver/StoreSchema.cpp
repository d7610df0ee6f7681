/*
 * Opens the database in the data folder and creates the tables that the other Store methods work
 * on. Folders and files share one table and form a tree through parent; users point to their root
 * item and shares to the item shared, while uploads hold their target as a path.
 */
#include "Store.h"

namespace zelu::testserver {

Store::Store(const std::filesystem::path& dataDir, BlobStore& blobs) : blobs_(blobs), db_(dataDir / "zelu.db") {
    createSchema();
}

// Runs at each start and leaves existing tables as they are, so a column added to this text does
// not reach a database made earlier. Roots have a null parent, and SQLite treats nulls in a unique
// index as distinct, so many roots may have the same name_key.
void Store::createSchema() {
    db_.exec(R"sql(
CREATE TABLE IF NOT EXISTS items (
    id INTEGER PRIMARY KEY,
    owner TEXT NOT NULL,
    parent INTEGER REFERENCES items(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    name_key TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('folder', 'file')),
    size INTEGER NOT NULL DEFAULT 0,
    mtime_ns INTEGER NOT NULL,
    etag TEXT NOT NULL,
    blob TEXT
);
CREATE UNIQUE INDEX IF NOT EXISTS items_by_name ON items(parent, name_key);
CREATE INDEX IF NOT EXISTS items_by_owner ON items(owner);
CREATE TABLE IF NOT EXISTS users (
    name TEXT PRIMARY KEY,
    password_salt TEXT NOT NULL,
    password_hash TEXT NOT NULL,
    quota INTEGER NOT NULL,
    root INTEGER NOT NULL REFERENCES items(id)
);
CREATE TABLE IF NOT EXISTS devices (
    id TEXT PRIMARY KEY,
    user TEXT NOT NULL REFERENCES users(name) ON DELETE CASCADE,
    name TEXT NOT NULL,
    token_hash TEXT NOT NULL UNIQUE,
    created_ns INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS pairings (
    id TEXT PRIMARY KEY,
    user_code TEXT NOT NULL UNIQUE,
    device_name TEXT NOT NULL,
    state TEXT NOT NULL,
    user TEXT,
    device_id TEXT,
    expires_ns INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS shares (
    id TEXT PRIMARY KEY,
    seq INTEGER NOT NULL,
    item INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
    owner TEXT NOT NULL,
    grantee TEXT NOT NULL,
    permission TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS uploads (
    id TEXT PRIMARY KEY,
    user TEXT NOT NULL,
    share TEXT,
    path TEXT NOT NULL,
    size INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL,
    chunk_size INTEGER NOT NULL,
    chunk_count INTEGER NOT NULL,
    condition TEXT NOT NULL,
    condition_etag TEXT NOT NULL
);
)sql");
}

}  // namespace zelu::testserver
