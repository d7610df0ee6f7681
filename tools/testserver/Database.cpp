/*
 * Wraps the SQLite C interface so that error codes become std::runtime_error and destructors
 * release the handles. A Database configures its connection and prepares Statements, which go
 * through bind, step, column reads and, for another run, reset. A Transaction works on the whole
 * connection, so it covers every statement run there while it is open.
 */
#include "Database.h"

#include <sqlite3.h>

#include <stdexcept>

namespace zelu::testserver {
namespace {

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error("SQLite: " + what + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}

}  // namespace

Database::Database(const std::filesystem::path& file) {
    // FULLMUTEX serialises single calls only; a sequence such as a statement followed by changes()
    // still needs the caller's lock.
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK)
        fail(db_, "open " + file.string());
    // Waits up to five seconds for another connection's lock before reporting the database as
    // busy.
    sqlite3_busy_timeout(db_, 5000);
    // SQLite keeps this setting per connection, so it must be repeated at each open.
    exec("PRAGMA foreign_keys = ON");
    exec("PRAGMA journal_mode = WAL");
    // In WAL mode this skips the sync at each commit: a power cut may lose the latest commits but
    // does not corrupt the database.
    exec("PRAGMA synchronous = NORMAL");
}

// close_v2 accepts statements that are still alive and frees the connection once the last one is
// finalized.
Database::~Database() { sqlite3_close_v2(db_); }

void Database::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throw std::runtime_error(std::string("SQLite: ") + text);
    }
}

Statement Database::prepare(const char* sql) { return Statement(db_, sql); }

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

std::int64_t Database::lastInsertID() const { return sqlite3_last_insert_rowid(db_); }

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) fail(db, "prepare");
}

Statement::~Statement() { sqlite3_finalize(st_); }

// The source is left with a null handle, which sqlite3_finalize ignores, so the statement is
// finalized once.
Statement::Statement(Statement&& other) noexcept : db_(other.db_), st_(other.st_) { other.st_ = nullptr; }

Statement& Statement::bind(int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may be gone before step().
    // Parameters count from 1, columns from 0.
    if (sqlite3_bind_text(st_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail(db_, "bind");
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(st_, index, value) != SQLITE_OK) fail(db_, "bind");
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
    return value ? bind(index, *value) : bindNull(index);
}

Statement& Statement::bindNull(int index) {
    if (sqlite3_bind_null(st_, index) != SQLITE_OK) fail(db_, "bind");
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, "step");
}

void Statement::run() {
    while (step()) {
    }
}

Statement& Statement::reset() {
    // sqlite3_reset keeps old bindings, hence the separate clear: a parameter not bound again is
    // NULL, not the previous run's value.
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    return *this;
}

std::string Statement::text(int column) const {
    // The text is fetched before its length, since the fetch may convert the value. NULL becomes
    // an empty string; optionalText() tells them apart.
    const unsigned char* p = sqlite3_column_text(st_, column);
    return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(st_, column)) : std::string();
}

std::string_view Statement::view(int column) const {
    const unsigned char* p = sqlite3_column_text(st_, column);
    return p ? std::string_view(reinterpret_cast<const char*>(p), std::size_t(sqlite3_column_bytes(st_, column)))
             : std::string_view();
}

std::optional<std::string> Statement::optionalText(int column) const {
    if (isNull(column)) return std::nullopt;
    return text(column);
}

std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(st_, column); }

bool Statement::isNull(int column) const { return sqlite3_column_type(st_, column) == SQLITE_NULL; }

// IMMEDIATE takes the write lock here, so a conflict shows before any work is done. A second
// Transaction on the same connection throws, as BEGIN does not nest.
Transaction::Transaction(Database& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    if (!done_) {
        try {
            db_.exec("ROLLBACK");
        } catch (...) {
            // A failed rollback leaves SQLite to roll back on its own when the connection closes.
        }
    }
}

void Transaction::commit() {
    db_.exec("COMMIT");
    // Reached only when COMMIT succeeded; if it throws, the destructor still attempts a rollback.
    done_ = true;
}

}  // namespace zelu::testserver
