// The inbox and outbox tables, asked of the two stores.
#include <cstdio>
#include <memory>
#include <ctime>

#include "web/pagegen/escape.h"
#include "web/pagegen/files.h"
#include "web/pagegen/pager.h"
#include "web/pagegen/record_files.h"
#include "web/pagegen/sms_text.h"
#include "web/pagegen/tag_support.h"
#include "web/pagegen/tags.h"

namespace pagegen {

namespace {

// Used for the pager links alone; the display requests name a start but no page length, so
// changing this does not tell the stores to list more rows.
constexpr long kPage = 10;

// A row with too few fields yields empty cells instead of an out-of-range access.
std::string_view field(const std::vector<std::string_view>& f, size_t i) {
  return i < f.size() ? f[i] : std::string_view();
}

// Year, month and day of a stored date ("yy/mm/dd" from the modems,
// "yyyy/mm/dd" in the outbox). A two-digit year is of this century.
struct Ymd {
  std::string year, month, day;
};
// Needs two slashes, else there is no date. The parts are not checked for digits, and the day
// takes everything after the second slash.
std::optional<Ymd> split_date(std::string_view date) {
  size_t a = date.find('/');
  if (a == std::string_view::npos) return std::nullopt;
  size_t b = date.find('/', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  Ymd d{std::string(date.substr(0, a)), std::string(date.substr(a + 1, b - a - 1)),
        std::string(date.substr(b + 1))};
  // Just a year of exactly two characters is extended, so "07" becomes "2007" and a four-digit
  // year passes unchanged.
  if (d.year.size() == 2) d.year = "20" + d.year;
  return d;
}

// The date as /var/config/date_format wants it; "" for another format.
std::string format_date(const Ymd& d, std::string_view format, bool short_year_form) {
  // Prefix tests, so text after the format name does no harm. With short_year_form set, yyyy-mm-dd
  // is also the fallback for an unknown format; the outbox sets it, while the inbox then shows an
  // empty date.
  if (format.starts_with("dd/mm/yyyy")) return d.day + "/" + d.month + "/" + d.year;
  if (format.starts_with("mm/dd/yyyy")) return d.month + "/" + d.day + "/" + d.year;
  if (short_year_form || format.starts_with("yyyy-mm-dd"))
    return d.year.substr(0, 4) + "-" + d.month + "-" + d.day;
  return "";
}

std::string date_format() {
  auto f = read_file("/var/config/date_format");
  return f ? std::string(split_lines(*f).empty() ? "" : split_lines(*f).front()) : "";
}

// Asks a store for one page; the listing's rows, or nothing when busy.
struct Listing {
  bool busy = false;
  long count = 0;
  std::vector<std::vector<std::string_view>> rows;  // views into *bytes
  // Held on the heap so that moving a Listing leaves the characters where they are. A short
  // std::string keeps its text inside the object, and moving that would leave the views in rows
  // dangling.
  std::unique_ptr<std::string> bytes = std::make_unique<std::string>();
};
// Busy is reported just when the store gave no reply. A reply that cannot be parsed, or a path
// that is refused, returns without rows, which the callers show as an empty store.
Listing query_store(Page& p, Store store, const std::string& request) {
  Listing l;
  auto reply = p.servers->store_display(store, request);
  std::string path;
  if (!reply) {
    l.busy = true;
    return l;
  }
  if (!parse_store_reply(*reply, l.count, path)) return l;
  // The stores write their listings under /var/tmp.
  if (!path.starts_with("/var/tmp/") || path.find("..") != std::string::npos) return l;
  *l.bytes = read_file(path).value_or("");
  // The listing is made for one request, so it is removed once its bytes are in memory; the rows
  // are parsed from those bytes.
  remove_file(path);
  l.rows = parse_store_listing(*l.bytes);
  return l;
}

void modem_tabs(Page& p, int modems, int current, std::string_view page) {
  if (modems <= 1) return;
  p << "<nav class=\"tabs\" aria-label=\"Modems\">\n";
  for (int m = 1; m <= modems; ++m) {
    p << "<a href=\"#\" id=\"modem_tab" << m << "\"" << (m == current ? " class=\"test\" aria-current=\"page\"" : "")
      << " onclick=\"return changeColor('" << page << "','" << m << "')\">Modem" << m << "</a>\n";
  }
  p << "</nav>\n";
}

// Returns 0 for a modem the unit does not have, which the inbox takes as the sign to stop after
// the title.
int modem_number(std::string_view text, int modems) {
  int m = to_int(text);
  return m >= 1 && m <= modems ? m : 0;
}

}  // namespace

// The arguments are the start and then the modem. The checks for busy and empty come before the
// table is opened, so those answers are a notice alone.
void get_sms_inbox(Page& p, const Args& a) {
  if (a.size() < 2) return;
  long start = start_index(a[0]);
  int modem = modem_number(a[1], p.unit.modems);
  p << "<h1 class=\"title\">SMS Services &gt;&gt; Inbox</h1>\n";
  if (modem == 0) return;
  modem_tabs(p, p.unit.modems, modem, "smsInbox.html");
  Listing l = query_store(p, Store::inbox, "display " + std::to_string(modem) + " " + std::to_string(start));
  if (l.busy) {
    p << "<p class=\"notice\" id=\"inbox_busy\">System is busy processing Inbox. Please retry after few secs...</p>\n";
    return;
  }
  if (l.count == 0 || l.rows.empty()) {
    p << "<p class=\"notice\" id=\"inbox_empty\">Inbox is Empty.</p>\n";
    return;
  }
  p << "<section class=\"panel\">\n<h2>Clear Inbox</h2>\n<input type=\"button\" id=\"btn_clear_inbox\" value=\"Clear\" "
       "onclick=\"cleanInbox('" << modem << "')\">\n</section>\n"
       "<table class=\"list\" id=\"inbox\">\n<thead><tr><th scope=\"col\">From</th><th scope=\"col\">SMS</th>"
       "<th scope=\"col\">Date</th><th scope=\"col\">Time</th></tr></thead>\n<tbody>\n";
  std::string format = date_format();
  // Counting from the start index carries the row classes on from one page to the next.
  long n = start;
  for (const auto& f : l.rows) {
    // The fields of an inbox row used here are 1 the sender, 2 the date, 3 the time, 4 the text
    // and 6 its encoding.
    auto d = split_date(field(f, 2));
    p << "<tr class=\"" << row_class(n++) << "\"><td>" << html(field(f, 1)) << "</td><td class=\"sms\">"
      << display_store_text(field(f, 4), to_int(field(f, 6))) << "</td><td>"
      << html(d ? format_date(*d, format, false) : "") << "</td><td>" << html(field(f, 3)) << "</td></tr>\n";
  }
  p << "</tbody>\n</table>\n";
  std::string m = std::to_string(modem);
  // The links put start and then modem after the session id, the order in which a[0] and a[1] are
  // read above.
  print_pager(p.out, l.count, kPage, start,
              [&](long s) { return "smsInbox.html?" + sid(p) + "&amp;" + std::to_string(s) + "&amp;" + m; },
              "smsInbox.html", p.session.id);
}

void get_sms_outbox(Page& p, const Args& a) {
  if (a.empty()) return;
  long start = to_int(a[0]);
  if (start < 0) start = 0;
  const std::string& user = p.session.user;
  p << "<h1 class=\"title\">SMS Services &gt;&gt; Outbox</h1>\n";
  // The name becomes one word of a request separated by spaces, so a blank or line break in it
  // would shift the words after it.
  if (user.empty() || user.find_first_of(" \t\r\n") != std::string::npos) return;
  // The page counts from 1 and the request from 0: a start of 11 asks for 10, and both 0 and 1 ask
  // for 0. The inbox request sends its start unshifted.
  Listing l = query_store(p, Store::outbox, "display " + user + " " + std::to_string(start > 0 ? start - 1 : 0));
  if (l.busy) {
    p << "<p class=\"notice\" id=\"outbox_busy\">System is busy processing Outbox. Please retry after few secs...</p>\n";
    return;
  }
  if (l.count == 0 || l.rows.empty()) {
    p << "<p class=\"notice\" id=\"outbox_empty\">Outbox is Empty.</p>\n";
    return;
  }
  // Decides on the User column in the heading and again in each row; both places must agree or the
  // cells slip out of line.
  bool admin = p.session.admin;
  p << "<section class=\"panel\">\n<h2>Clear Outbox</h2>\n<input type=\"button\" id=\"btn_clear_outbox\" value=\"Clear\" "
       "onclick=\"cleanOutbox('" << js_attr(user) << "')\">\n</section>\n"
       "<table class=\"list\" id=\"outbox\">\n<thead><tr><th scope=\"col\">Msg ID</th><th scope=\"col\">Handled By</th>"
    << (admin ? "<th scope=\"col\">User</th>" : "")
    << "<th scope=\"col\">To</th><th scope=\"col\">SMS</th><th scope=\"col\">Date</th><th scope=\"col\">Time</th></tr></thead>\n<tbody>\n";
  std::string format = date_format();
  long n = start < 1 ? 1 : start;
  for (const auto& f : l.rows) {
    char id[16];
    // Pads to four places, so 42 gets two leading spaces. The 16 bytes hold any 32-bit integer
    // with its sign and the NUL.
    std::snprintf(id, sizeof id, "%4d", to_int(field(f, 0)));
    std::string_view stamp = field(f, 4);
    // The first colon parts date from time, so a stamp like yyyy/mm/dd:hh:mm:ss leaves hh:mm:ss
    // whole. Without a colon the entire stamp is taken as the date and the time cell is empty.
    size_t colon = stamp.find(':');
    auto d = split_date(stamp.substr(0, colon));
    std::string_view time = colon == std::string_view::npos ? std::string_view() : stamp.substr(colon + 1);
    p << "<tr class=\"" << row_class(n++) << "\"><td>" << html(id) << "</td><td>" << html(field(f, 5)) << "</td>";
    if (admin) p << "<td>" << html(field(f, 1)) << "</td>";
    p << "<td>" << html(field(f, 2)) << "</td><td class=\"sms\">" << display_store_text(field(f, 3), to_int(field(f, 6)))
      << "</td><td>" << html(d ? format_date(*d, format, true) : "") << "</td><td>" << html(time) << "</td></tr>\n";
  }
  p << "</tbody>\n</table>\n";
  print_pager(p.out, l.count, kPage, start < 1 ? 1 : start,
              [&](long s) { return "smsSent.html?" + sid(p) + "&amp;" + std::to_string(s); }, "smsSent.html",
              p.session.id);
}

}  // namespace pagegen
