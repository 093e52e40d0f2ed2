// Small owners of an SQLite connection and its prepared statements, as the
// stores and the job queue keep them for a daemon's whole life. Errors are
// values: every call that can fail says so, and message() tells why.
//
// Values always go into SQL as bound parameters; the SQL text handed to
// prepare() and exec() is fixed text of the program.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace smsgw {

// One prepared statement. Owned by its creator; it must not outlive the
// Database that prepared it. Non-copyable, movable.
class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  bool valid() const { return stmt_ != nullptr; }
  explicit operator bool() const { return valid(); }
  sqlite3_stmt* get() const { return stmt_; }

  // Parameters count from 1. Texts are copied by SQLite (SQLITE_TRANSIENT),
  // so the caller's buffer may go at once. Any bytes may be bound as text.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, int64_t value);
  Statement& bind_null(int index);
  // bind(text) when there is one, bind_null otherwise.
  Statement& bind(int index, const std::optional<std::string>& text);

  // One step: SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  // Steps to the end (for statements without rows); true on SQLITE_DONE.
  [[nodiscard]] bool run();
  // Unbinds and rewinds, ready for the next use.
  void reset();

  int column_count() const;
  bool column_is_null(int column) const;
  // The column as bytes (empty for NULL).
  std::string column_text(int column) const;
  std::optional<std::string> column_optional_text(int column) const;
  int64_t column_int(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// An open database connection. Non-copyable, movable; closes on destruction
// (statements prepared from it must be gone first).
class Database {
 public:
  Database() = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  Database(Database&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Database& operator=(Database&& other) noexcept;
  ~Database() { close(); }

  // Opens (creating when allowed) the file at the host path. On failure the
  // Database stays closed and message() holds the reason.
  [[nodiscard]] bool open(const std::string& host_path, bool create = true);
  void close();
  bool is_open() const { return db_ != nullptr; }
  sqlite3* get() const { return db_; }

  // Fixed SQL text, possibly several statements, no rows wanted.
  [[nodiscard]] bool exec(const char* sql);
  // An invalid Statement on failure (message() says why).
  Statement prepare(const char* sql);
  // SQL text taken from a file's own schema (the upgrade of old tables);
  // never built from a request.
  Statement prepare(const std::string& sql) { return prepare(sql.c_str()); }

  // The last error text of the connection ("out of memory" before open).
  std::string message() const;
  int64_t last_insert_rowid() const;
  int changes() const;

 private:
  sqlite3* db_ = nullptr;
  std::string open_error_;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when not committed.
class Transaction {
 public:
  explicit Transaction(Database& db);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  bool started() const { return started_; }
  [[nodiscard]] bool commit();

 private:
  Database& db_;
  bool started_ = false;
  bool done_ = false;
};

// An SQL identifier in double quotes, inner quotes doubled: for a table
// name read from a database's own schema.
std::string quote_identifier(std::string_view name);

}  // namespace smsgw
