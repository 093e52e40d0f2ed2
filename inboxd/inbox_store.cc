// The inbox database.
#include "inboxd/inbox_store.h"

#include <algorithm>
#include <cstdlib>

#include "common-quillon/parsing.h"
#include "stores/flat_import.h"
#include "stores/store_database.h"

namespace inboxd {
namespace {

// Keeps received messages in one SQLite table and a count per modem in counts_. open() has to come
// first: it prepares the statements that the other methods bind, step and reset, and then loads
// the counts. Inserting and clearing adjust the counts, trimming and importing read them again,
// and page() computes its offsets from them. A row's status decides who sees it: waiting_rows()
// reads '2', the unread queries read '0', and mark_delivered() sets '1', which takes the row out
// of both.
constexpr const char* kCreateTable =
    "create table inbox (modem_index INTEGER, number varchar(60),iDate datetime, iTime datetime, "
    "sms_txt varchar(281), status varchar(4),enc_type INTEGER)";
constexpr const char* kCreateListingIndex =
    "CREATE INDEX IF NOT EXISTS idx ON inbox (iDate desc, iTime desc)";
// Lets a listing of any page seek to its rows from whichever end is nearer.
constexpr const char* kCreateModemIndex =
    "CREATE INDEX IF NOT EXISTS idx_modem ON inbox (modem_index, iDate, iTime)";

// The order matters: insert_row() binds its values by these positions, and page() hands out all
// seven columns in this order.
constexpr const char* kColumns = "modem_index, number, iDate, iTime, sms_txt, status, enc_type";

// Upgrade defaults in column order; integers for the INTEGER columns.
constexpr stores::ColumnDefault kDefaults[7] = {{true, "0"},          {false, "none"},
                                        {false, "01/01/2008"}, {false, "00:00:00"},
                                        {false, "none"},       {false, "0"},
                                        {true, "0"}};

constexpr stores::StoreTable kTable = {
    "inbox", kCreateTable,
    "INSERT INTO inbox (modem_index, number, iDate, iTime, sms_txt, status, enc_type) "
    "VALUES (?,?,?,?,?,?,?)",
    kDefaults, 7};

// A NULL parameter switches its own filter off. The last date and last time (?3 and ?5) have no
// such test, and a comparison with NULL matches no row, so they must be bound to a value.
constexpr const char* kSelectionWhere =
    " FROM inbox WHERE status='0' AND (?1 IS NULL OR number=?1) AND (?2 IS NULL OR iDate>=?2)"
    " AND iDate<=?3 AND (?4 IS NULL OR iTime>=?4) AND iTime<=?5 AND (?6 IS NULL OR sms_txt=?6)";

}  // namespace

StoreSettings default_store_settings(int modem_count) {
  StoreSettings s;
  s.modem_count = modem_count;
  // Both limits grow with the number of modems: 4 modems give 3276800 and 1638400. The cast makes
  // the product an off_t.
  s.trim_high = static_cast<off_t>(modem_count) * 819200;
  s.trim_low = static_cast<off_t>(modem_count) * 409600;
  return s;
}

InboxStore::InboxStore(StoreSettings settings)
    : settings_(std::move(settings)) {}

bool InboxStore::report(const char* what) { return stores::report(db_, what); }

bool InboxStore::open(std::string* error) {
  if (!stores::open_store_database(db_, settings_.db_path, settings_.temp_path, kTable, error))
    return false;
  // A missing index only makes listings slower, so this failure is reported and the store still
  // opens.
  if (!db_.exec(kCreateModemIndex)) report("index");
  prepare_statements();
  // Needs count_by_modem_, so it has to follow prepare_statements().
  load_counts();
  return true;
}

void InboxStore::prepare_statements() {
  auto prepare = [this](smsgw::Statement& s, const std::string& sql) { stores::prepare(db_, s, sql); };
  std::string cols = kColumns;
  prepare(insert_, "INSERT INTO inbox (" + cols + ") VALUES (?,?,?,?,?,?,?)");
  prepare(count_all_, "SELECT count(*) FROM inbox");
  prepare(count_by_modem_, "SELECT modem_index, count(*) FROM inbox GROUP BY modem_index");
  // The two page statements sort in exactly opposite orders, rowid included. Without rowid,
  // messages with the same date and time could change places between pages, and reading from the
  // other end could give other rows.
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
  prepare(max_rowid_, "SELECT coalesce(max(rowid), 0) FROM inbox");
  prepare(row_after_, "SELECT count(*) FROM inbox WHERE rowid>?1 AND modem_index=?2 AND number=?3 "
                      "AND iDate=?4 AND iTime=?5 AND sms_txt=?6 AND enc_type=?7");
}

void InboxStore::load_counts() {
  // GROUP BY gives no row for a modem without messages, so its entry has to be zeroed here.
  counts_.fill(0);
  if (!count_by_modem_) return;
  int rc;
  while ((rc = count_by_modem_.step()) == SQLITE_ROW) {
    int64_t modem = count_by_modem_.column_int(0);
    // The upgrade default for modem_index is 0, which would address counts_[-1]; such rows are
    // left out of the counts.
    if (modem >= 1 && modem <= kMaxModems)
      counts_[modem - 1] = static_cast<int32_t>(count_by_modem_.column_int(1));
  }
  if (rc != SQLITE_DONE) report("count");
  count_by_modem_.reset();
}

int InboxStore::import_flat_files() {
  std::vector<std::pair<int, std::string>> paths;
  if (settings_.modem_count <= 1) {
    paths.emplace_back(1, "/var/Inbox/smsinbox.dat");
  } else {
    for (int m = 1; m <= settings_.modem_count; ++m)
      paths.emplace_back(m, "/var/Inbox/smsinbox_modem" + std::to_string(m) + ".dat");
  }
  std::vector<stores::FlatFile> files;
  for (const auto& [modem, path] : paths)
    files.push_back({path, [this, modem = modem](std::string_view bytes) -> std::optional<int> {
                       int in_file = 0;
                       for (const FlatRecord& r : parse_flat_inbox(bytes)) {
                         // insert_row() adds 1 to the index, so modem 3's file is passed as index
                         // 2 and stored as 3.
                         ReceivedMessage m{modem - 1, r.sender, r.date, r.time, r.text, 0};
                         // Calls insert_row() and not store(), so no trimming happens between the
                         // rows of an import; it is done once at the end.
                         if (!insert_row(m, kStatusNew)) return std::nullopt;
                         ++in_file;
                       }
                       return in_file;
                     }});
  stores::FlatImport imported = stores::import_flat_files(db_, files, "/var/Inbox/*.dat");
  // Read from the table again, so that the counts match what the import really left there.
  load_counts();
  trim_if_large();
  return imported.stored;
}

bool InboxStore::store(const ReceivedMessage& m, const char* status, bool trim) {
  // Trimming comes before the insert; afterwards, a new message with an old date could be among
  // the first rows deleted.
  if (trim) trim_if_large();
  return insert_row(m, status);
}

std::optional<int64_t> InboxStore::max_rowid() {
  // An empty table gives 0 through coalesce, while nothing means that the query failed.
  std::optional<int64_t> max;
  if (max_rowid_ && max_rowid_.step() == SQLITE_ROW)
    max = max_rowid_.column_int(0);
  else
    report("max rowid");
  max_rowid_.reset();
  return max;
}

std::optional<bool> InboxStore::has_row_after(int64_t bound, const ReceivedMessage& m) {
  if (!row_after_) {
    report("row after");
    return std::nullopt;
  }
  // The values must be converted just as insert_row() does, with the modem number one higher and
  // the quotes replaced, or a stored message would not be found again.
  row_after_.bind(1, bound)
      .bind(2, static_cast<int64_t>(m.modem_index + 1))
      .bind(3, std::string_view(m.sender))
      .bind(4, std::string_view(m.date))
      .bind(5, std::string_view(m.time))
      .bind(6, std::string_view(quotes_to_backquotes(m.text)))
      .bind(7, static_cast<int64_t>(m.encoding));
  std::optional<bool> found;
  if (row_after_.step() == SQLITE_ROW)
    found = row_after_.column_int(0) > 0;
  else
    report("row after");
  row_after_.reset();
  return found;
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
    // Needs a modem_index from 0 to 7. The count and last_rowid_ change only after a successful
    // insert, so a failed one leaves both as they were.
    ++counts_[m.modem_index];
    last_rowid_ = db_.last_insert_rowid();
  }
  return ok;
}

// The oldest rows go first, so that the newest messages are always kept.
void InboxStore::trim_if_large() {
  auto total = [this] { return stores::count_rows(db_, count_all_); };
  // The deletion takes the oldest rows across all modems, so the counts per modem cannot be
  // adjusted by a known number and are loaded again.
  if (stores::trim_if_large(db_, trim_, settings_.db_path, settings_.trim_high, settings_.trim_low,
                            total))
    load_counts();
}

std::vector<std::vector<std::optional<std::string>>> InboxStore::page(int modem, long first) {
  stores::Rows rows;
  if (!db_.exec(kCreateListingIndex)) report("index");
  long count = counts_[modem - 1];
  // Expects modem from 1 to 8 and first from 1 up; a first row beyond the count gives an empty
  // page.
  long offset = first - 1;
  if (offset >= count) return rows;
  // With 95 rows and first 81, offset is 80 and wanted 10. As 80 is past the middle, the older end
  // is used with offset 95 - 80 - 10 = 5, which skips 5 rows instead of 80.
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
  rows = stores::page_rows(db_, s, 7);
  // The rows came oldest first, but callers get the newest first whichever end was used.
  if (from_oldest) std::reverse(rows.begin(), rows.end());
  return rows;
}

bool InboxStore::clear(int modem) {
  if (!clear_) return report("clear");
  clear_.bind(1, static_cast<int64_t>(modem));
  bool ok = clear_.run();
  clear_.reset();
  // Returns before the count is zeroed, since the rows are still there.
  if (!ok) return report("clear");
  counts_[modem - 1] = 0;
  // The rows are already deleted, so a failed VACUUM is reported but the clearing still counts as
  // done.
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
  // An error midway is reported, and the rows read before it are still returned.
  if (rc != SQLITE_DONE) report("waiting");
  waiting_.reset();
  return rows;
}

void InboxStore::bind_selection(smsgw::Statement& s, const Selection& sel) {
  // An absent last date or last time is replaced by its default here, because those two
  // comparisons cannot be switched off.
  s.bind(1, sel.number)
      .bind(2, sel.first_date)
      .bind(3, std::string_view(sel.last_date ? *sel.last_date : default_last_date()))
      .bind(4, sel.first_time)
      .bind(5, std::string_view(sel.last_time ? *sel.last_time : std::string(kDefaultLastTime)));
  s.bind(6, sel.text);
}

long InboxStore::count_unread(const Selection& sel) {
  // A failure is reported and gives 0, the same value as no matching row.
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
  // SQLite takes a negative LIMIT as no limit, so -1 asks for all matching rows.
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
  // Reading leaves the status as it is; the rows stay unread until their ids are given to
  // mark_delivered().
  return rows;
}

bool InboxStore::mark_delivered(const std::vector<int64_t>& rowids) {
  if (rowids.empty()) return true;
  if (!mark_one_) return report("update");
  // One transaction covers all ids, so a long list costs one commit and not one per row. A failed
  // update returns before the commit is reached.
  smsgw::Transaction tx(db_);
  for (int64_t id : rowids) {
    // An id whose row has been deleted meanwhile matches nothing, which SQLite does not treat as
    // an error.
    mark_one_.bind(1, id);
    bool ok = mark_one_.run();
    mark_one_.reset();
    if (!ok) return report("update");
  }
  return tx.commit() || report("update");
}

}  // namespace inboxd
