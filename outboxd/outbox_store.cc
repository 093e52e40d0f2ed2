// The outbox database.
#include "outboxd/outbox_store.h"

#include "common-quillon/appliance_files.h"
#include "stores/flat_import.h"
#include "stores/store_database.h"

namespace outboxd {
namespace {

// SQLite gives the datetime column numeric affinity, but a value such as 2026/12/20:10:00:05 is no
// number and stays text, so d_time is ordered and compared as text.
constexpr const char* kCreateTable =
    "create table outbox (msgid INTEGER,user varchar(51),sms_to long,sms_txt varchar(1400),"
    "d_time datetime,hdled varchar(18),enc_type INTEGER )";
constexpr const char* kCreateIndex = "CREATE INDEX IF NOT EXISTS idx ON outbox (d_time)";
// This order fixes the positions in each row that page() returns: 0 is msgid, 4 is d_time and 5 is
// hdled.
constexpr const char* kColumns = "msgid, user, sms_to, sms_txt, d_time, hdled, enc_type";
constexpr const char* kInsert =
    "INSERT INTO outbox (msgid, user, sms_to, sms_txt, d_time, hdled, enc_type) "
    "VALUES (?,?,?,?,?,?,?)";

// One entry for each column in table order, with the flag set for the two INTEGER columns. In an
// upgraded table a NULL user becomes admin, and a missing enc_type becomes 0.
constexpr stores::ColumnDefault kDefaults[7] = {{true, "0"},    {false, "admin"},
                                        {false, "none"}, {false, "none"},
                                        {false, "01/01/2008:00:00:00"},
                                        {false, "Local"}, {true, "0"}};

// Where old column i goes in the new table. The old layout with hdled
// second keeps it sixth now.
int new_position(int old_index, std::string_view old_definition) {
  // The text after the first comma starts with the second column's name. If that is hdled, old
  // column 1 goes to 5 and old columns 2 to 5 move down to 1 to 4, while msgid stays at 0. With
  // any other second column each index is returned unchanged.
  size_t comma = old_definition.find(',');
  std::string_view after = old_definition.substr(comma == std::string_view::npos ? 0 : comma + 1);
  while (!after.empty() && after.front() == ' ') after.remove_prefix(1);
  bool hdled_second = comma != std::string_view::npos && after.starts_with("hdled");
  if (!hdled_second) return old_index;
  if (old_index == 1) return 5;
  return old_index >= 2 && old_index <= 5 ? old_index - 1 : old_index;
}

constexpr stores::StoreTable kTable = {"outbox", kCreateTable, kInsert, kDefaults, 7, new_position};

}  // namespace

OutboxStore::OutboxStore(StoreSettings settings)
    : settings_(std::move(settings)) {}

bool OutboxStore::report(const char* what) { return stores::report(db_, what); }

bool OutboxStore::open(std::string* error) {
  if (!stores::open_store_database(db_, settings_.db_path, settings_.temp_path, kTable, error))
    return false;
  // The statements name columns that an older table may lack, so they are prepared only after the
  // open has upgraded it.
  prepare_statements();
  return true;
}

void OutboxStore::prepare_statements() {
  auto prepare = [this](smsgw::Statement& s, const std::string& sql) { stores::prepare(db_, s, sql); };
  std::string cols = kColumns;
  prepare(insert_, kInsert);
  prepare(count_all_, "SELECT count(*) FROM outbox");
  prepare(count_user_, "SELECT count(*) FROM outbox WHERE user=?1");
  // Rows of the same second share a d_time, so rowid decides between them and the later insert
  // comes first. The offset is ?1 in both page statements, which lets page() bind it the same way
  // for either.
  prepare(page_all_, "SELECT " + cols +
                         " FROM outbox ORDER BY d_time DESC, rowid DESC LIMIT 10 OFFSET ?1");
  prepare(page_user_, "SELECT " + cols +
                          " FROM outbox WHERE user=?2 ORDER BY d_time DESC, rowid DESC "
                          "LIMIT 10 OFFSET ?1");
  prepare(clear_all_, "DELETE FROM outbox");
  prepare(clear_user_, "DELETE FROM outbox WHERE user=?1");
  // Deleting by d_time takes every row that shares a selected time, so more than ?1 rows can go:
  // with five rows on the oldest time, a limit of 1 removes all five.
  prepare(trim_, "DELETE FROM outbox WHERE d_time IN "
                 "(SELECT d_time FROM outbox ORDER BY d_time LIMIT ?1)");
}

int OutboxStore::import_flat_files() {
  struct Old {
    std::string path;
    FlatLayout layout;
    std::string user;
  };
  std::vector<Old> olds = {{"/var/Outbox/admin_outbox.dat", FlatLayout::kWithHeaderAndIds, kAdmin},
                           {"/var/Outbox/smsoutbox.dat", FlatLayout::kPlain, kAdmin},
                           {"/var/Outbox/smsoutbox_new.dat", FlatLayout::kWithIds, kAdmin}};
  // Without a readable user list only the three fixed files above are looked for.
  if (auto users = smsgw::read_file("/var/config/user-sms"))
    for (const std::string& user : parse_user_names(*users))
      olds.push_back({"/var/Outbox/" + user + "_outbox.dat", FlatLayout::kWithHeaderAndIds, user});
  std::vector<stores::FlatFile> files;
  // Each callback holds its own copy of old, so it does not depend on the loop variable.
  for (const Old& old : olds)
    files.push_back({old.path, [this, old](std::string_view bytes) -> std::optional<int> {
                       int in_file = 0;
                       for (const OutboxRecord& r : parse_flat_outbox(bytes, old.layout, old.user)) {
                         // One refused row makes the whole file count as not imported.
                         // insert_row() is used instead of store() so that no trim runs between
                         // the rows of an import.
                         if (!insert_row(r)) return std::nullopt;
                         ++in_file;
                       }
                       return in_file;
                     }});
  stores::FlatImport imported = stores::import_flat_files(db_, files, "/var/Outbox/*.dat");
  if (imported.all_imported) trim_if_large();
  return imported.stored;
}

bool OutboxStore::store(const OutboxRecord& record) {
  // Trimming comes first, so the row being added is not among those this call may delete.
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
  // The reset is needed after a failure too, because SQLite refuses new bindings on a statement
  // that has not been reset.
  insert_.reset();
  return ok || report("insert");
}

bool OutboxStore::newest_row_is(const OutboxRecord& r, const std::string& not_before) {
  // Order by rowid finds the row inserted last, whatever its d_time says.
  smsgw::Statement newest = db_.prepare(
      "SELECT msgid, user, sms_to, sms_txt, d_time, hdled, enc_type FROM outbox "
      "ORDER BY rowid DESC LIMIT 1");
  if (!newest || newest.step() != SQLITE_ROW) return false;
  // The d_time comparison is a text comparison. It follows time because the format puts the year
  // first and pads with zeros: 2026/12/20:10:00:05 sorts before 2026/12/20:10:00:06.
  return newest.column_int(0) == r.msgid && newest.column_text(1) == r.user &&
         newest.column_text(2) == r.numbers && newest.column_text(3) == r.text &&
         newest.column_text(4) >= not_before && newest.column_text(5) == r.hdled &&
         newest.column_int(6) == r.encoding;
}

long OutboxStore::count_all() { return stores::count_rows(db_, count_all_); }

long OutboxStore::count(const std::string& user) {
  if (user == kAdmin) return count_all();
  if (count_user_) count_user_.bind(1, std::string_view(user));
  return stores::count_rows(db_, count_user_);
}

std::vector<std::vector<std::optional<std::string>>> OutboxStore::page(const std::string& user,
                                                                       long offset) {
  // The listing gives the same rows without the index, only more slowly, so a failure here is
  // reported and the query still runs.
  if (!db_.exec(kCreateIndex)) report("index");
  smsgw::Statement& s = user == kAdmin ? page_all_ : page_user_;
  if (!s) return report("listing"), stores::Rows{};
  s.bind(1, static_cast<int64_t>(offset));
  // Only the per-user statement has a ?2; the administrator's has no such parameter to bind.
  if (user != kAdmin) s.bind(2, std::string_view(user));
  return stores::page_rows(db_, s, 7);
}

bool OutboxStore::clear(const std::string& user) {
  smsgw::Statement& s = user == kAdmin ? clear_all_ : clear_user_;
  if (!s) return report("clear");
  if (user != kAdmin) s.bind(1, std::string_view(user));
  bool ok = s.run();
  // The reset comes before VACUUM, which SQLite refuses while a statement is still in progress.
  s.reset();
  if (!ok) return report("clear");
  // Deleted rows leave free pages in the file, and VACUUM gives them back. If it fails the rows
  // are gone all the same, so the clear still counts as done.
  if (!db_.exec("VACUUM")) report("vacuum");
  return true;
}

// The result is dropped, so a failed trim does not keep store() from trying its insert.
void OutboxStore::trim_if_large() {
  (void)stores::trim_if_large(db_, trim_, settings_.db_path, settings_.trim_high,
                              settings_.trim_low, [this] { return count_all(); });
}

}  // namespace outboxd
