// A thin SQLite layer: one connection, prepared statements with bound parameters
// (never SQL built from input), and a scoped transaction.
//
//   Statement st = db.prepare("SELECT size FROM items WHERE id = ?1");
//   st.bind(1, id);
//   while (st.step()) total += st.int64(0);
//
//   Transaction tx(db);   // BEGIN IMMEDIATE; rolled back unless commit() is reached
//   ...
//   tx.commit();
//
// Not thread-safe by itself; the Store serialises all use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace zelu::testserver {

class Database {
public:
    explicit Database(const std::filesystem::path& file);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(const char* sql);  // fixed SQL only (schema, pragmas, transaction control)
    class Statement prepare(const char* sql);
    std::int64_t changes() const;
    std::int64_t lastInsertID() const;
    sqlite3* handle() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const std::string& value);
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, const std::optional<std::string>& value);
    Statement& bindNull(int index);

    bool step();  // true while a row is available
    void run();   // steps to completion
    // Makes the statement ready to run again with fresh bindings, so a loop can prepare once.
    Statement& reset();

    std::string text(int column) const;
    // The same without a copy, valid until the next step.
    std::string_view view(int column) const;
    std::optional<std::string> optionalText(int column) const;
    std::int64_t int64(int column) const;
    bool isNull(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    void commit();

private:
    Database& db_;
    bool done_ = false;
};

}  // namespace zelu::testserver
