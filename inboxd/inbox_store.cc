// The inbox database.
#include "inboxd/inbox_store.h"

#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "common-quillon/parsing.h"
#include "common-quillon/root_path.h"
#include "inboxd/store_database.h"

namespace inboxd {
namespace {

constexpr const char* kCreateTable =
    "create table inbox (modem_index INTEGER, number varchar(60),iDate datetime, iTime datetime, "
    "sms_txt varchar(281), status varchar(4),enc_type INTEGER)";
constexpr const char* kCreateListingIndex =
    "CREATE INDEX IF NOT EXISTS idx ON inbox (iDate desc, iTime desc)";
// Lets a listing of any page seek to its rows from whichever end is nearer.
constexpr const char* kCreateModemIndex =
    "CREATE INDEX IF NOT EXISTS idx_modem ON inbox (modem_index, iDate, iTime)";

constexpr const char* kColumns = "modem_index, number, iDate, iTime, sms_txt, status, enc_type";

// Upgrade defaults in column order; integers for the INTEGER columns.
struct ColumnDefault {
  bool integer;
  const char* value;
};
constexpr ColumnDefault kDefaults[7] = {{true, "0"},          {false, "none"},
                                        {false, "01/01/2008"}, {false, "00:00:00"},
                                        {false, "none"},       {false, "0"},
                                        {true, "0"}};

constexpr const char* kSelectionWhere =
    " FROM inbox WHERE status='0' AND (?1 IS NULL OR number=?1) AND (?2 IS NULL OR iDate>=?2)"
    " AND iDate<=?3 AND (?4 IS NULL OR iTime>=?4) AND iTime<=?5 AND (?6 IS NULL OR sms_txt=?6)";

// The definition of the first table, and its name.
std::optional<std::pair<std::string, std::string>> first_table(smsgw::Database& db) {
  smsgw::Statement s =
      db.prepare("SELECT sql, name FROM sqlite_master WHERE type='table' ORDER BY rowid LIMIT 1");
  if (!s || s.step() != SQLITE_ROW) return std::nullopt;
  return std::make_pair(s.column_text(0), s.column_text(1));
}

}  // namespace

StoreSettings default_store_settings(int modem_count) {
  StoreSettings s;
  s.modem_count = modem_count;
  s.trim_high = static_cast<off_t>(modem_count) * 819200;
  s.trim_low = static_cast<off_t>(modem_count) * 409600;
  return s;
}

InboxStore::InboxStore(StoreSettings settings)
    : settings_(std::move(settings)), host_path_(smsgw::root_path(settings_.db_path)) {}

bool InboxStore::report(const char* what) {
  report_sql_error(std::string(what) + ": " + db_.message());
  return false;
}

bool InboxStore::open(std::string* error) {
  bool existed = ::access(host_path_.c_str(), F_OK) == 0;
  if (!db_.open(host_path_)) {
    *error = db_.message();
    return false;
  }
  if (!apply_durable_settings(db_)) report("settings");
  if (existed) (void)upgrade_if_old();
  if (!db_.is_open()) {
    *error = db_.message();
    return false;
  }
  (void)create_table_if_missing();
  if (!db_.exec(kCreateModemIndex)) report("index");
  prepare_statements();
  load_counts();
  return true;
}

bool InboxStore::create_table_if_missing() {
  smsgw::Statement s = db_.prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name='inbox'");
  if (!s) return report("schema");
  int rc = s.step();
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) return report("schema");
  return db_.exec(kCreateTable) || report("create table");
}

// An old table of six columns or fewer is copied row by row into a fresh
// database with the full table, which then atomically replaces the file.
bool InboxStore::upgrade_if_old() {
  auto table = first_table(db_);
  if (!table) return true;  // empty or unreadable: create_table_if_missing() tells
  size_t columns = 1;
  for (char c : table->first) columns += c == ',';
  if (columns > 6) return true;

  std::string temp_host = smsgw::root_path(settings_.temp_path);
  ::unlink(temp_host.c_str());
  smsgw::Database temp;
  if (!temp.open(temp_host) || !temp.exec(kCreateTable)) {
    report_sql_error("upgrade: " + temp.message());
    return false;
  }
  smsgw::Statement old_rows = db_.prepare("SELECT * FROM " + smsgw::quote_identifier(table->second));
  smsgw::Statement insert = temp.prepare(
      "INSERT INTO inbox (modem_index, number, iDate, iTime, sms_txt, status, enc_type) "
      "VALUES (?,?,?,?,?,?,?)");
  if (!old_rows || !insert) return report("upgrade");
  smsgw::Transaction tx(temp);
  int rc;
  while ((rc = old_rows.step()) == SQLITE_ROW) {
    int old_count = old_rows.column_count();
    for (int c = 0; c < 7; ++c) {
      if (c < old_count && !old_rows.column_is_null(c))
        sqlite3_bind_value(insert.get(), c + 1, sqlite3_column_value(old_rows.get(), c));
      else if (kDefaults[c].integer)
        insert.bind(c + 1, static_cast<int64_t>(std::atoi(kDefaults[c].value)));
      else
        insert.bind(c + 1, std::string_view(kDefaults[c].value));
    }
    if (!insert.run()) {
      report_sql_error("upgrade: " + temp.message());
      return false;
    }
    insert.reset();
  }
  if (rc != SQLITE_DONE || !tx.commit()) {
    report_sql_error("upgrade: " + db_.message());
    return false;
  }
  old_rows = smsgw::Statement();
  insert = smsgw::Statement();
  temp.close();
  db_.close();
  if (std::rename(temp_host.c_str(), host_path_.c_str()) != 0)
    std::perror("upgrade: rename");
  if (!db_.open(host_path_, false)) return false;
  return apply_durable_settings(db_);
}

void InboxStore::prepare_statements() {
  auto prepare = [this](smsgw::Statement& s, const std::string& sql) {
    s = db_.prepare(sql);
    if (!s) report("prepare");
  };
  std::string cols = kColumns;
  prepare(insert_, "INSERT INTO inbox (" + cols + ") VALUES (?,?,?,?,?,?,?)");
  prepare(count_all_, "SELECT count(*) FROM inbox");
  prepare(count_by_modem_, "SELECT modem_index, count(*) FROM inbox GROUP BY modem_index");
  prepare(page_newest_, "SELECT " + cols +
                            " FROM inbox WHERE modem_index=?1 ORDER BY iDate DESC, iTime DESC, "
                            "rowid DESC LIMIT ?2 OFFSET ?3");
  prepare(page_oldest_, "SELECT " + cols +
                            " FROM inbox WHERE modem_index=?1 ORDER BY iDate ASC, iTime ASC, "
                            "rowid ASC LIMIT ?2 OFFSET ?3");
  prepare(clear_, "DELETE FROM inbox WHERE modem_index=?1");
  prepare(trim_, "DELETE FROM inbox WHERE rowid IN (SELECT rowid FROM inbox ORDER BY iDate, iTime, "
                 "rowid LIMIT ?1)");
  prepare(waiting_, "SELECT rowid, modem_index, number, iDate, iTime, sms_txt FROM inbox "
                    "WHERE status='2' ORDER BY rowid");
  prepare(unread_count_, std::string("SELECT count(*)") + kSelectionWhere);
  prepare(unread_select_, std::string("SELECT rowid, modem_index, number, iDate, iTime, sms_txt, "
                                      "enc_type") +
                              kSelectionWhere + " ORDER BY rowid LIMIT ?7");
  prepare(mark_one_, "UPDATE inbox SET status='1' WHERE rowid=?1");
}

void InboxStore::load_counts() {
  counts_.fill(0);
  if (!count_by_modem_) return;
  int rc;
  while ((rc = count_by_modem_.step()) == SQLITE_ROW) {
    int64_t modem = count_by_modem_.column_int(0);
    if (modem >= 1 && modem <= kMaxModems)
      counts_[modem - 1] = static_cast<int32_t>(count_by_modem_.column_int(1));
  }
  if (rc != SQLITE_DONE) report("count");
  count_by_modem_.reset();
}

int InboxStore::import_flat_files() {
  std::vector<std::pair<int, std::string>> files;
  if (settings_.modem_count <= 1) {
    files.emplace_back(1, "/var/Inbox/smsinbox.dat");
  } else {
    for (int m = 1; m <= settings_.modem_count; ++m)
      files.emplace_back(m, "/var/Inbox/smsinbox_modem" + std::to_string(m) + ".dat");
  }
  bool any_read = false;
  bool all_stored = true;
  int stored = 0;
  for (const auto& [modem, path] : files) {
    std::ifstream in(smsgw::root_path(path), std::ios::binary);
    if (!in) continue;
    any_read = true;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file goes only once all of its records are in the database; one
    // the database refused stays for the next start.
    smsgw::Transaction tx(db_);
    int in_file = 0;
    bool file_ok = true;
    for (const FlatRecord& r : parse_flat_inbox(bytes)) {
      ReceivedMessage m{modem - 1, r.sender, r.date, r.time, r.text, 0};
      if (!insert_row(m, kStatusNew)) {
        file_ok = false;
        break;
      }
      ++in_file;
    }
    if (file_ok && tx.commit()) {
      stored += in_file;
      ::unlink(smsgw::root_path(path).c_str());
    } else {
      report("import");
      all_stored = false;
    }
  }
  load_counts();
  trim_if_large();
  if (!any_read || !all_stored) return stored;
  glob_t g{};
  if (::glob(smsgw::root_path("/var/Inbox/*.dat").c_str(), 0, nullptr, &g) == 0)
    for (size_t i = 0; i < g.gl_pathc; ++i) ::unlink(g.gl_pathv[i]);
  ::globfree(&g);
  return stored;
}

bool InboxStore::store(const ReceivedMessage& m, const char* status) {
  trim_if_large();
  return insert_row(m, status);
}

bool InboxStore::insert_row(const ReceivedMessage& m, const char* status) {
  if (!insert_) return report("insert");
  insert_.bind(1, static_cast<int64_t>(m.modem_index + 1))
      .bind(2, std::string_view(m.sender))
      .bind(3, std::string_view(m.date))
      .bind(4, std::string_view(m.time))
      .bind(5, std::string_view(quotes_to_backquotes(m.text)))
      .bind(6, std::string_view(status))
      .bind(7, static_cast<int64_t>(m.encoding));
  bool ok = insert_.run();
  if (!ok) report("insert");
  insert_.reset();
  if (ok) {
    ++counts_[m.modem_index];
    last_rowid_ = db_.last_insert_rowid();
  }
  return ok;
}

void InboxStore::delete_oldest(long rows) {
  if (!trim_ || rows <= 0) return;
  trim_.bind(1, static_cast<int64_t>(rows));
  if (!trim_.run()) report("trim");
  trim_.reset();
  if (!db_.exec("VACUUM")) report("vacuum");
}

// The oldest rows go first, so that the newest messages are always kept.
void InboxStore::trim_if_large() {
  if (settings_.trim_high <= 0 || get_file_size(settings_.db_path.c_str()) < settings_.trim_high)
    return;
  auto total = [this]() -> long {
    if (!count_all_ || count_all_.step() != SQLITE_ROW) {
      report("count");
      count_all_.reset();
      return 0;
    }
    long n = static_cast<long>(count_all_.column_int(0));
    count_all_.reset();
    return n;
  };
  delete_oldest(total() * 7 / 10);
  if (get_file_size(settings_.db_path.c_str()) >= settings_.trim_low)
    delete_oldest(total() * 2 / 10);
  load_counts();
}

std::vector<std::vector<std::optional<std::string>>> InboxStore::page(int modem, long first) {
  std::vector<std::vector<std::optional<std::string>>> rows;
  if (!db_.exec(kCreateListingIndex)) report("index");
  long count = counts_[modem - 1];
  long offset = first - 1;
  if (offset >= count) return rows;
  long wanted = std::min<long>(10, count - offset);
  // From the older end the same rows lie at count - offset - wanted.
  bool from_oldest = offset > count / 2;
  smsgw::Statement& s = from_oldest ? page_oldest_ : page_newest_;
  if (!s) {
    report("listing");
    return rows;
  }
  s.bind(1, static_cast<int64_t>(modem))
      .bind(2, static_cast<int64_t>(wanted))
      .bind(3, static_cast<int64_t>(from_oldest ? count - offset - wanted : offset));
  int rc;
  while ((rc = s.step()) == SQLITE_ROW) {
    std::vector<std::optional<std::string>> values;
    for (int c = 0; c < 7; ++c) values.push_back(s.column_optional_text(c));
    rows.push_back(std::move(values));
  }
  if (rc != SQLITE_DONE) report("listing");
  s.reset();
  if (from_oldest) std::reverse(rows.begin(), rows.end());
  return rows;
}

bool InboxStore::clear(int modem) {
  if (!clear_) return report("clear");
  clear_.bind(1, static_cast<int64_t>(modem));
  bool ok = clear_.run();
  clear_.reset();
  if (!ok) return report("clear");
  counts_[modem - 1] = 0;
  if (!db_.exec("VACUUM")) report("vacuum");
  return true;
}

std::vector<WaitingRow> InboxStore::waiting_rows() {
  std::vector<WaitingRow> rows;
  if (!waiting_) {
    report("waiting");
    return rows;
  }
  int rc;
  while ((rc = waiting_.step()) == SQLITE_ROW)
    rows.push_back({waiting_.column_int(0), static_cast<int>(waiting_.column_int(1)),
                    waiting_.column_text(2), waiting_.column_text(3), waiting_.column_text(4),
                    waiting_.column_text(5)});
  if (rc != SQLITE_DONE) report("waiting");
  waiting_.reset();
  return rows;
}

void InboxStore::bind_selection(smsgw::Statement& s, const Selection& sel) {
  s.bind(1, sel.number)
      .bind(2, sel.first_date)
      .bind(3, std::string_view(sel.last_date ? *sel.last_date : default_last_date()))
      .bind(4, sel.first_time)
      .bind(5, std::string_view(sel.last_time ? *sel.last_time : std::string(kDefaultLastTime)));
  s.bind(6, sel.text);
}

long InboxStore::count_unread(const Selection& sel) {
  if (!unread_count_) return report("count"), 0;
  bind_selection(unread_count_, sel);
  long n = 0;
  if (unread_count_.step() == SQLITE_ROW)
    n = static_cast<long>(unread_count_.column_int(0));
  else
    report("count");
  unread_count_.reset();
  return n;
}

std::vector<RecvRow> InboxStore::select_unread(const Selection& sel) {
  std::vector<RecvRow> rows;
  if (!unread_select_) return report("select"), rows;
  bind_selection(unread_select_, sel);
  unread_select_.bind(7, static_cast<int64_t>(sel.limit ? *sel.limit : -1));
  int rc;
  while ((rc = unread_select_.step()) == SQLITE_ROW) {
    RecvRow r;
    r.rowid = unread_select_.column_int(0);
    r.modem_number = static_cast<int>(unread_select_.column_int(1));
    r.sender = unread_select_.column_text(2);
    r.date = unread_select_.column_text(3);
    r.time = unread_select_.column_text(4);
    r.text = unread_select_.column_text(5);
    r.encoding = static_cast<int>(unread_select_.column_int(6));
    rows.push_back(std::move(r));
  }
  if (rc != SQLITE_DONE) report("select");
  unread_select_.reset();
  return rows;
}

bool InboxStore::mark_delivered(const std::vector<int64_t>& rowids) {
  if (rowids.empty()) return true;
  if (!mark_one_) return report("update");
  smsgw::Transaction tx(db_);
  for (int64_t id : rowids) {
    mark_one_.bind(1, id);
    bool ok = mark_one_.run();
    mark_one_.reset();
    if (!ok) return report("update");
  }
  return tx.commit() || report("update");
}

}  // namespace inboxd
