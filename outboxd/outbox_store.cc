// The outbox database.
#include "outboxd/outbox_store.h"

#include <glob.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common-quillon/parsing.h"
#include "common-quillon/root_path.h"
#include "inboxd/store_database.h"
#include "inboxd/store_files.h"

namespace outboxd {

using inboxd::apply_durable_settings;
using inboxd::report_sql_error;
namespace {

constexpr const char* kCreateTable =
    "create table outbox (msgid INTEGER,user varchar(51),sms_to long,sms_txt varchar(1400),"
    "d_time datetime,hdled varchar(18),enc_type INTEGER )";
constexpr const char* kCreateIndex = "CREATE INDEX IF NOT EXISTS idx ON outbox (d_time)";
constexpr const char* kColumns = "msgid, user, sms_to, sms_txt, d_time, hdled, enc_type";
constexpr const char* kInsert =
    "INSERT INTO outbox (msgid, user, sms_to, sms_txt, d_time, hdled, enc_type) "
    "VALUES (?,?,?,?,?,?,?)";

struct ColumnDefault {
  bool integer;
  const char* value;
};
constexpr ColumnDefault kDefaults[7] = {{true, "0"},    {false, "admin"},
                                        {false, "none"}, {false, "none"},
                                        {false, "01/01/2008:00:00:00"},
                                        {false, "Local"}, {true, "0"}};

// Where old column i goes in the new table. The old layout with hdled
// second keeps it sixth now.
int new_position(int old_index, bool hdled_second) {
  if (!hdled_second) return old_index;
  if (old_index == 1) return 5;
  return old_index >= 2 && old_index <= 5 ? old_index - 1 : old_index;
}

}  // namespace

OutboxStore::OutboxStore(StoreSettings settings)
    : settings_(std::move(settings)), host_path_(smsgw::root_path(settings_.db_path)) {}

bool OutboxStore::report(const char* what) {
  report_sql_error(std::string(what) + ": " + db_.message());
  return false;
}

bool OutboxStore::open(std::string* error) {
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
  prepare_statements();
  return true;
}

bool OutboxStore::create_table_if_missing() {
  smsgw::Statement s =
      db_.prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name='outbox'");
  if (!s) return report("schema");
  int rc = s.step();
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) return report("schema");
  return db_.exec(kCreateTable) || report("create table");
}

bool OutboxStore::upgrade_if_old() {
  smsgw::Statement first = db_.prepare(
      "SELECT sql, name FROM sqlite_master WHERE type='table' ORDER BY rowid LIMIT 1");
  if (!first || first.step() != SQLITE_ROW) return true;
  std::string definition = first.column_text(0);
  std::string name = first.column_text(1);
  first = smsgw::Statement();
  size_t columns = 1;
  for (char c : definition) columns += c == ',';
  if (columns > 6) return true;
  size_t comma = definition.find(',');
  std::string_view after = std::string_view(definition).substr(comma + 1);
  while (!after.empty() && after.front() == ' ') after.remove_prefix(1);
  bool hdled_second = comma != std::string::npos && after.starts_with("hdled");

  std::string temp_host = smsgw::root_path(settings_.temp_path);
  ::unlink(temp_host.c_str());
  smsgw::Database temp;
  if (!temp.open(temp_host) || !temp.exec(kCreateTable)) {
    report_sql_error("upgrade: " + temp.message());
    return false;
  }
  smsgw::Statement old_rows = db_.prepare("SELECT * FROM " + smsgw::quote_identifier(name));
  smsgw::Statement insert = temp.prepare(kInsert);
  if (!old_rows || !insert) return report("upgrade");
  smsgw::Transaction tx(temp);
  int rc;
  while ((rc = old_rows.step()) == SQLITE_ROW) {
    bool filled[7] = {};
    for (int c = 0; c < old_rows.column_count() && c < 7; ++c) {
      int to = new_position(c, hdled_second);
      if (old_rows.column_is_null(c)) continue;
      sqlite3_bind_value(insert.get(), to + 1, sqlite3_column_value(old_rows.get(), c));
      filled[to] = true;
    }
    for (int c = 0; c < 7; ++c) {
      if (filled[c]) continue;
      if (kDefaults[c].integer)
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
  // rename() replaces the file in one step: there is never a moment
  // without a database.
  if (std::rename(temp_host.c_str(), host_path_.c_str()) != 0) std::perror("upgrade: rename");
  if (!db_.open(host_path_, false)) return false;
  return apply_durable_settings(db_);
}

void OutboxStore::prepare_statements() {
  auto prepare = [this](smsgw::Statement& s, const std::string& sql) {
    s = db_.prepare(sql);
    if (!s) report("prepare");
  };
  std::string cols = kColumns;
  prepare(insert_, kInsert);
  prepare(count_all_, "SELECT count(*) FROM outbox");
  prepare(count_user_, "SELECT count(*) FROM outbox WHERE user=?1");
  prepare(page_all_, "SELECT " + cols +
                         " FROM outbox ORDER BY d_time DESC, rowid DESC LIMIT 10 OFFSET ?1");
  prepare(page_user_, "SELECT " + cols +
                          " FROM outbox WHERE user=?2 ORDER BY d_time DESC, rowid DESC "
                          "LIMIT 10 OFFSET ?1");
  prepare(clear_all_, "DELETE FROM outbox");
  prepare(clear_user_, "DELETE FROM outbox WHERE user=?1");
  prepare(trim_, "DELETE FROM outbox WHERE d_time IN "
                 "(SELECT d_time FROM outbox ORDER BY d_time LIMIT ?1)");
}

int OutboxStore::import_flat_files() {
  struct File {
    std::string path;
    FlatLayout layout;
    std::string user;
  };
  std::vector<File> files = {{"/var/Outbox/admin_outbox.dat", FlatLayout::kWithHeaderAndIds, kAdmin},
                             {"/var/Outbox/smsoutbox.dat", FlatLayout::kPlain, kAdmin},
                             {"/var/Outbox/smsoutbox_new.dat", FlatLayout::kWithIds, kAdmin}};
  if (auto users = inboxd::read_file_whole("/var/config/user-sms"))
    for (const std::string& user : parse_user_names(*users))
      files.push_back({"/var/Outbox/" + user + "_outbox.dat", FlatLayout::kWithHeaderAndIds, user});
  bool any_read = false;
  bool all_stored = true;
  int stored = 0;
  for (const File& f : files) {
    auto bytes = inboxd::read_file_whole(f.path);
    if (!bytes) continue;
    any_read = true;
    // A file goes only once all of its records are in the database; one
    // the database refused stays for the next start.
    smsgw::Transaction tx(db_);
    int in_file = 0;
    bool file_ok = true;
    for (const OutboxRecord& r : parse_flat_outbox(*bytes, f.layout, f.user)) {
      if (!insert_row(r)) {
        file_ok = false;
        break;
      }
      ++in_file;
    }
    if (file_ok && tx.commit()) {
      stored += in_file;
      inboxd::remove_file(f.path);
    } else {
      report("import");
      all_stored = false;
    }
  }
  if (!any_read || !all_stored) return stored;
  glob_t g{};
  if (::glob(smsgw::root_path("/var/Outbox/*.dat").c_str(), 0, nullptr, &g) == 0)
    for (size_t i = 0; i < g.gl_pathc; ++i) ::unlink(g.gl_pathv[i]);
  ::globfree(&g);
  trim_if_large();
  return stored;
}

bool OutboxStore::store(const OutboxRecord& record) {
  trim_if_large();
  return insert_row(record);
}

bool OutboxStore::insert_row(const OutboxRecord& r) {
  if (!insert_) return report("insert");
  insert_.bind(1, r.msgid)
      .bind(2, std::string_view(r.user))
      .bind(3, std::string_view(r.numbers))
      .bind(4, std::string_view(r.text))
      .bind(5, std::string_view(r.d_time))
      .bind(6, std::string_view(r.hdled))
      .bind(7, static_cast<int64_t>(r.encoding));
  bool ok = insert_.run();
  insert_.reset();
  return ok || report("insert");
}

long OutboxStore::single_count(smsgw::Statement& s) {
  long n = 0;
  if (s && s.step() == SQLITE_ROW)
    n = static_cast<long>(s.column_int(0));
  else
    report("count");
  s.reset();
  return n;
}

long OutboxStore::count_all() { return single_count(count_all_); }

long OutboxStore::count(const std::string& user) {
  if (user == kAdmin) return count_all();
  if (count_user_) count_user_.bind(1, std::string_view(user));
  return single_count(count_user_);
}

std::vector<std::vector<std::optional<std::string>>> OutboxStore::page(const std::string& user,
                                                                       long offset) {
  std::vector<std::vector<std::optional<std::string>>> rows;
  if (!db_.exec(kCreateIndex)) report("index");
  smsgw::Statement& s = user == kAdmin ? page_all_ : page_user_;
  if (!s) return report("listing"), rows;
  s.bind(1, static_cast<int64_t>(offset));
  if (user != kAdmin) s.bind(2, std::string_view(user));
  int rc;
  while ((rc = s.step()) == SQLITE_ROW) {
    std::vector<std::optional<std::string>> values;
    for (int c = 0; c < 7; ++c) values.push_back(s.column_optional_text(c));
    rows.push_back(std::move(values));
  }
  if (rc != SQLITE_DONE) report("listing");
  s.reset();
  return rows;
}

bool OutboxStore::clear(const std::string& user) {
  smsgw::Statement& s = user == kAdmin ? clear_all_ : clear_user_;
  if (!s) return report("clear");
  if (user != kAdmin) s.bind(1, std::string_view(user));
  bool ok = s.run();
  s.reset();
  if (!ok) return report("clear");
  if (!db_.exec("VACUUM")) report("vacuum");
  return true;
}

void OutboxStore::delete_oldest(long rows) {
  if (!trim_ || rows <= 0) return;
  trim_.bind(1, static_cast<int64_t>(rows));
  if (!trim_.run()) report("trim");
  trim_.reset();
  if (!db_.exec("VACUUM")) report("vacuum");
}

void OutboxStore::trim_if_large() {
  if (settings_.trim_high <= 0 || get_file_size(settings_.db_path.c_str()) < settings_.trim_high)
    return;
  delete_oldest(count_all() * 7 / 10);
  if (get_file_size(settings_.db_path.c_str()) >= settings_.trim_low)
    delete_oldest(count_all() * 2 / 10);
}

}  // namespace outboxd
