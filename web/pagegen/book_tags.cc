// The address book tags: the book page with search, sort and pager, plain
// rows, one entry read-only or for editing, and the pop-up pickers.
#include "web/pagegen/escape.h"
#include "web/pagegen/files.h"
#include "web/pagegen/pager.h"
#include "web/pagegen/record_files.h"
#include "web/pagegen/tag_support.h"
#include "web/pagegen/tags.h"

namespace pagegen {

namespace {

// Turns address book listings into HTML for showing, picking and editing entries. A listing tag
// checks its arguments, builds a request line, fetches the listing, parses it into records and
// appends rows numbered from the start index. Those numbers tie the parts together: the book page
// passes a row's number along with the edit page's address, and the code for a single entry maps
// such a number back to a record in the saved response file. That lookup sends no request of its
// own, so it depends on the listing that was stored last.
constexpr long kPage = 10;
constexpr long kBookLimit = 20000;

// The list request for a search text ("[null]" lists the whole book).
std::string book_request(std::string_view search, long start) {
  // Start 11 with "[null]" gives "get-sms phone_book 11^|^", and with the text Ann it gives
  // "get-sms phone_book Ann^|^11^|^". The text goes in unchanged, so a caller holding page input
  // must run it through search_text first.
  std::string s = std::to_string(start);
  if (search == "[null]" || search.empty()) return "get-sms phone_book " + s + "^|^";
  return "get-sms phone_book " + std::string(search) + "^|^" + s + "^|^";
}

// A search text fit for a request: blanks restored; one holding the field
// separator or a line break would change the request and finds nothing.
std::optional<std::string> search_text(std::string_view param) {
  std::string text = unmark_blanks(param);
  if (text.find("^|^") != std::string::npos || text.find_first_of("\r\n") != std::string::npos)
    return std::nullopt;
  return text;
}

bool sorting_allowed() {
  // The first line is read as a number, and a value above zero forbids sorting. A missing or empty
  // file allows it, and that early return also keeps front() away from an empty list of lines.
  auto stats = read_file("/var/run/job_stats_file");
  if (!stats || stats->empty()) return true;
  return to_int(split_lines(*stats).front()) <= 0;
}

std::string field(const std::vector<std::string_view>& f, size_t i) {
  return i < f.size() ? std::string(f[i]) : std::string();
}

void search_unsuccessful(Page& p) {
  p << "<section class=\"panel\" id=\"book_search_failed\">\n<p class=\"notice\">Search is Unsuccessful.</p>\n"
       "<input type=\"button\" id=\"btn_back\" value=\"Back\" onclick=\"location.href='smsPhone.html?"
    << sid(p) << "&amp;[null]&amp;1&amp;5'\">\n</section>\n";
}

void add_button(Page& p, long total) {
  if (total >= kBookLimit)
    p << "<input type=\"button\" id=\"btn_add\" value=\"Add\" onclick=\"alert('Maximum of 20,000 "
         "entries in Address Book has reached.')\">\n";
  else
    p << "<input type=\"button\" id=\"btn_add\" value=\"Add\" onclick=\"location.href='smsAddno.html?"
      << sid(p) << "'\">\n";
}

void sort_box(Page& p, std::string_view search, bool allowed, long total) {
  // phone_book sends a sort request before it calls this, so the status is read afterwards. A
  // missing file counts as 0; a text starting with 1 means by number and sets both the label and
  // the selected option.
  std::string status = read_file("/var/AddressBook/sort_status").value_or("0");
  bool by_number = status.starts_with("1");
  p << "<form class=\"toolbar\" id=\"frm_search\" onsubmit=\"return searchBook(this)\">\n"
       "<label for=\"search\">"
    << (by_number ? "Starting with Number:" : "Starting with Name:")
    << "</label> <input type=\"search\" name=\"search\" id=\"search\" size=\"20\" value=\""
    << html(search == "[null]" ? "" : search)
    << "\"> <input type=\"submit\" id=\"btn_search\" value=\"Search\">\n"
       "<label for=\"sortopt\">Sort by</label> <select name=\"sortopt\" id=\"sortopt\" "
       "onchange=\"changesort(this.value)\">\n<option value=\"0\""
    << (by_number ? "" : " selected") << ">Name</option>\n<option value=\"1\""
    << (by_number ? " selected" : "") << ">Number</option>\n</select>\n</form>\n";
  p << "<script>\nfunction changesort(order) {\n";
  if (allowed) {
    // The larger bound has to come first: 12,000 entries ask about minutes and 1,500 about
    // seconds, whereas a leading test for 1,000 would catch both. Below 1,000 the page changes
    // without asking.
    if (total >= 10000)
      p << "  if (!confirm('Sorting will take few minutes')) return;\n";
    else if (total >= 1000)
      p << "  if (!confirm('Sorting will take few seconds')) return;\n";
    // A new order drops the search and goes back to entry 1. The separators are plain & because a
    // browser does not decode entities inside a script element, unlike in an onclick attribute.
    p << "  location.href = 'smsPhone.html?" << sid(p) << "&[null]&1&' + order;\n";
  } else {
    p << "  alert(\"Sorting can't be done now as there are send SMS pending jobs. Sorting can be "
         "performed after jobs are done\");\n";
  }
  p << "}\n</script>\n";
}

}  // namespace

void phone_book(Page& p, const Args& a) {
  if (a.size() < 2) return;
  auto search = search_text(a[0]);
  long start = start_index(a[1]);
  bool allowed = sorting_allowed();
  std::string_view sort = arg(a, 2);
  // The sort goes out before the list is fetched and before sort_box reads the status, so that
  // both can show the new order. Only 0 and 1 request a sort; the 5 at the end of the pager links
  // and the Back link leaves the order alone. The result is ignored, so the listing is attempted
  // either way.
  if (allowed && (sort == "0" || sort == "1")) (void)p.servers->msgcore("sort-address-book " + std::string(sort) + "^|^");
  std::optional<std::string> bytes;
  if (search) bytes = fetch_list(p, book_request(*search, start));
  // A refused search text and a failed fetch both end here, since bytes stays unset in either
  // case. Past this point search holds a value, which the later uses of *search rely on.
  if (!bytes) {
    search_unsuccessful(p);
    return;
  }
  RecordList list = parse_record_file(*bytes);
  long total = list.total >= 0 ? list.total : static_cast<long>(list.records.size());
  if (list.records.empty()) {
    p << "<section class=\"panel\" id=\"book_empty\">\n<h2>Address Book</h2>\n";
    add_button(p, total);
    p << "</section>\n";
    return;
  }
  sort_box(p, *search, allowed, total);
  p << "<form name=\"frm_book\" id=\"frm_book\">\n<table class=\"list\" id=\"book\">\n"
       "<thead><tr><th scope=\"col\">Name</th><th scope=\"col\">Phone Number</th>"
       "<th scope=\"col\">Description</th><th scope=\"col\">Edit</th><th scope=\"col\">Delete</th></tr></thead>\n<tbody>\n";
  // n is the row number across the book and i the place in this listing: on the page from 11,
  // records 0 to 9 become rows 11 to 20. The box and the hidden usrnm and phno fields share n, so
  // a ticked box can be matched to its name and number.
  long n = start;
  for (size_t i = 0; i < list.records.size() && i < kPage; ++i, ++n) {
    const auto& f = list.records[i];
    std::string name = field(f, 0), number = field(f, 1), ns = std::to_string(n);
    p << "<tr class=\"" << row_class(n) << "\"><td>" << html(name) << "</td><td>" << html(number)
      << "</td><td><a href=\"#\" id=\"view" << ns << "\" onclick=\"return viewdesc('" << ns
      << "')\">View</a></td><td><input type=\"radio\" name=\"edit\" id=\"edit" << ns
      << "\" aria-label=\"Edit " << html(name) << "\" onclick=\"replace_space('smsEditno.html?" << sid(p)
      << "','" << ns << "')\"></td><td><input type=\"checkbox\" name=\"list" << ns << "\" id=\"list"
      << ns << "\" aria-label=\"Delete " << html(name) << "\">"
      << hidden("usrnm" + ns, name) << hidden("phno" + ns, number) << "</td></tr>\n";
  }
  // After the loop n is one past the last row, so no_elements is an end mark and not a count: ten
  // rows from 11 give start_cnt 11 and no_elements 21.
  p << "</tbody>\n</table>\n" << hidden("no_elements", std::to_string(n))
    << hidden("start_cnt", std::to_string(start)) << "<div class=\"buttons\">\n";
  add_button(p, total);
  p << "<input type=\"button\" id=\"btn_select_all\" value=\"Select All\" onclick=\"selectAll(this.form,'list')\">\n"
       "<input type=\"button\" id=\"btn_delete\" value=\"Delete\" onclick=\"deleteEntries(this.form)\">\n"
       "</div>\n</form>\n";
  // The search text goes back into the pager links, so paging stays within the search; A B becomes
  // A%20B. An empty text becomes the [null] mark, which book_request treats the same way.
  std::string query = html(search->empty() ? "[null]" : url_part(*search));
  print_pager(p.out, total, kPage, start,
              [&](long s) { return "smsPhone.html?" + sid(p) + "&amp;" + query + "&amp;" + std::to_string(s) + "&amp;5"; },
              "smsPhone.html", p.session.id);
}

void phone_book_list(Page& p, const Args& a) {
  if (a.empty()) return;
  long start = start_index(a[0]);
  auto bytes = fetch_list(p, book_request("[null]", start));
  if (!bytes) return;
  RecordList list = parse_record_file(*bytes);
  long n = start;
  for (size_t i = 0; i < list.records.size() && n <= 19; ++i, ++n) {
    std::string ns = std::to_string(n);
    const auto& f = list.records[i];
    p << "<tr class=\"" << row_class(n) << "\"><td>" << ns << "</td><td>" << html(field(f, 0))
      << "</td><td>" << html(field(f, 1)) << "</td><td><input type=\"checkbox\" name=\"list" << ns
      << "\" id=\"list" << ns << "\"></td></tr>\n";
  }
}

namespace {

// The entry of the last address book listing that an index names: the
// listing holds one page, so index 20 is its 10th record.
std::optional<std::vector<std::string>> listed_entry(const Args& a) {
  if (a.empty()) return std::nullopt;
  long index = to_int(unmark_blanks(a[0]));
  // Zero and negative indexes stop here. In C++ -3 % 10 is -3, so such a position would pass the
  // size test below and then wrap to a huge index in the cast.
  if (index < 1) return std::nullopt;
  // Index 23 gives position 3, and 30 gives 10 because its remainder is 0. The 10 has to match
  // kPage, or rows after the first page would lead to the wrong record.
  long position = index % 10 == 0 ? 10 : index % 10;
  auto bytes = read_file("/var/run/RESPONSE_FILE");
  if (!bytes) return std::nullopt;
  RecordList list = parse_record_file(*bytes);
  // A last page may be short: with 3 records, index 15 yields nothing instead of a read past the
  // end.
  if (static_cast<long>(list.records.size()) < position) return std::nullopt;
  const auto& f = list.records[static_cast<size_t>(position - 1)];
  return std::vector<std::string>{field(f, 0), field(f, 1), field(f, 2)};
}

}  // namespace

void phone_book_name(Page& p, const Args& a) {
  auto e = listed_entry(a);
  if (!e) return;
  p << "<dl class=\"entry\" id=\"entry\">\n<dt>Name</dt><dd id=\"entry_name\">" << html((*e)[0])
    << "</dd>\n<dt>Phone Number</dt><dd id=\"entry_number\">" << html((*e)[1])
    << "</dd>\n<dt>Description</dt><dd id=\"entry_description\" class=\"pre\">" << html((*e)[2])
    << "</dd>\n</dl>\n";
}

void phone_book_edit(Page& p, const Args& a) {
  auto e = listed_entry(a);
  if (!e) return;
  // The old name and number travel in hidden fields beside the editable ones, so the form still
  // identifies the entry when both have been changed.
  p << hidden("oldname", (*e)[0]) << hidden("oldphno", (*e)[1])
    << "<label for=\"newname\">Name</label> <input type=\"text\" name=\"newname\" id=\"newname\" maxlength=\"50\" size=\"30\" value=\""
    << html((*e)[0])
    << "\">\n<label for=\"newphno\">Phone Number</label> <input type=\"text\" name=\"newphno\" id=\"newphno\" maxlength=\"50\" size=\"30\" value=\""
    << html((*e)[1])
    << "\">\n<label for=\"newdescrp\">Description</label> <textarea name=\"newdescrp\" id=\"newdescrp\" rows=\"4\" cols=\"30\" "
       "oninput=\"countChars(this,'descrp_count',200)\">"
    << html((*e)[2]) << "</textarea>\n<span id=\"descrp_count\" class=\"counter\"></span>\n";
}

void phone_book_display(Page& p, const Args& a) {
  if (a.size() < 2) return;
  auto search = search_text(a[0]);
  long start = start_index(a[1]);
  std::optional<std::string> bytes;
  if (search) bytes = fetch_list(p, book_request(*search, start));
  // A refused search text, a failed fetch and an empty listing all become an empty list here, so
  // the picker has one notice for them, where phone_book tells failure from emptiness.
  RecordList list = bytes ? parse_record_file(*bytes) : RecordList{};
  if (list.records.empty()) {
    p << "<p class=\"notice\" id=\"picker_empty\">Address Book is Empty.</p>\n"
         "<input type=\"button\" id=\"btn_close\" value=\"Close\" onclick=\"window.close()\">\n";
    return;
  }
  long total = list.total >= 0 ? list.total : static_cast<long>(list.records.size());
  p << "<table class=\"list\" id=\"picker\">\n<thead><tr><th scope=\"col\">Name</th><th scope=\"col\">Phone Number</th>"
       "<th scope=\"col\">Select</th></tr></thead>\n<tbody>\n";
  long n = start;
  for (size_t i = 0; i < list.records.size() && i < kPage; ++i, ++n) {
    const auto& f = list.records[i];
    std::string name = field(f, 0), number = field(f, 1), ns = std::to_string(n);
    p << "<tr class=\"" << row_class(n) << "\"><td>" << html(name) << "</td><td>" << html(number)
      << "</td><td><input type=\"checkbox\" name=\"list" << ns << "\" id=\"list" << ns
      << "\" aria-label=\"Select " << html(name) << "\">" << hidden("usrnm" + ns, name)
      << hidden("phno" + ns, number) << "</td></tr>\n";
  }
  p << "</tbody>\n</table>\n" << hidden("no_elements", std::to_string(n))
    << hidden("strtcount", std::to_string(start)) << hidden("groupname", unmark_blanks(arg(a, 2)))
    << "<div class=\"buttons\">\n<input type=\"button\" id=\"btn_pick_add\" value=\"Add\" onclick=\"post_value(document)\">\n"
       "<input type=\"button\" id=\"btn_select_all\" value=\"Select All\" onclick=\"selectAll(document,'list')\">\n"
       "<input type=\"button\" id=\"btn_close\" value=\"Close\" onclick=\"window.close()\">\n</div>\n";
  std::string query = html(search->empty() ? "[null]" : url_part(*search));
  // The third argument is added to the pager links only if the page got one, so that it lasts from
  // page to page.
  std::string tail = a.size() > 2 ? "&amp;" + html(url_part(a[2])) : "";
  print_pager(p.out, total, kPage, start,
              [&](long s) { return "viewPhoneBook.html?" + sid(p) + "&amp;" + query + "&amp;" + std::to_string(s) + tail; },
              "", p.session.id);
}

}  // namespace pagegen
