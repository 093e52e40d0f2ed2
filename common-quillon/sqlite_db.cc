// The SQLite owners.
#include "common-quillon/sqlite_db.h"

namespace smsgw {

// Wraps an SQLite connection, its statements and its transactions in objects that release them on
// destruction. A Database prepares Statements, which are bound, stepped, read column by column and
// reset for another round. A moved-from or failed owner holds null, which stepping, executing and
// preparing turn into an ordinary failure; the column readers, in contrast, need a statement
// standing on a row.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::string_view text) {
  // SQLite binds NULL for a null pointer; an empty view is still a text.
  sqlite3_bind_text(stmt_, index, text.data() ? text.data() : "", static_cast<int>(text.size()),
                    SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind_null(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

// A statement that failed to prepare reports SQLITE_MISUSE here, so run() answers false without a
// separate valid() check.
int Statement::step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE; }

bool Statement::run() {
  int rc;
  while ((rc = step()) == SQLITE_ROW) {
  }
  return rc == SQLITE_DONE;
}

void Statement::reset() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the bound values; clearing them makes a parameter left unbound next time
  // NULL instead of a leftover.
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

bool Statement::column_is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::string Statement::column_text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (!text) return {};
  // The length is asked after sqlite3_column_text, which may convert the value, and it preserves
  // zero bytes inside the text.
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::column_optional_text(int column) const {
  if (column_is_null(column)) return std::nullopt;
  return column_text(column);
}

int64_t Statement::column_int(int column) const { return sqlite3_column_int64(stmt_, column); }

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    close();
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

bool Database::open(const std::string& host_path, bool create) {
  close();
  int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(host_path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails. It holds the detailed
    // message and must still be closed, so the text is copied first.
    open_error_ = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return false;
  }
  db_ = db;
  return true;
}

void Database::close() {
  // If statements are still unfinalized, sqlite3_close_v2 delays the release until the last of
  // them is finalized.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool Database::exec(const char* sql) {
  return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

Statement Database::prepare(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (!db_ || sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Statement();
  }
  return Statement(stmt);
}

std::string Database::message() const {
  if (!db_) return open_error_.empty() ? "database not open" : open_error_;
  return sqlite3_errmsg(db_);
}

int64_t Database::last_insert_rowid() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

int Database::changes() const { return db_ ? sqlite3_changes(db_) : 0; }

// IMMEDIATE asks for the write lock at once, so a competing writer shows up as started() being
// false rather than as a failure halfway through.
Transaction::Transaction(Database& db) : db_(db) { started_ = db_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (started_ && !done_) (void)db_.exec("ROLLBACK");
}

bool Transaction::commit() {
  if (!started_ || done_) return false;
  // A failed COMMIT leaves done_ false, so the caller may try again, and otherwise the destructor
  // rolls back.
  done_ = db_.exec("COMMIT");
  return done_;
}

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // The name a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace smsgw
