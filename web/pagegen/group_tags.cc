// The group tags (groups page, members of one group, the group picker) and
// the web users page.
#include <memory>

#include "web/pagegen/escape.h"
#include "web/pagegen/files.h"
#include "web/pagegen/pager.h"
#include "web/pagegen/record_files.h"
#include "web/pagegen/tag_support.h"
#include "web/pagegen/tags.h"

namespace pagegen {

namespace {

// Writes the HTML for groups, the members of a group, the group picker and the list of SMS users.
// The group tags send a request, parse the answer and print at most ten rows numbered from the
// start index, followed by a pager. The user list sends no request: it reads two configuration
// files, one for the names shown and one that also counts towards the limit. Names go into
// requests, markup and script strings, and the check or escaping is chosen for the place where the
// value lands.
constexpr long kPage = 10;
constexpr long kGroupLimit = 50;
constexpr long kUserLimit = 20;

// The group names of a listing, with the file bytes they point into.
struct GroupListing {
  // The names in groups are views into these bytes. The heap string keeps its address when a
  // GroupListing is moved, whereas a short std::string held directly could move its characters and
  // leave the views dangling.
  std::unique_ptr<std::string> bytes;
  GroupNames groups;
};
std::optional<GroupListing> group_names(Page& p, long start) {
  auto bytes = fetch_list(p, "get-sms groups " + std::to_string(start) + "^|^");
  if (!bytes) return std::nullopt;
  GroupListing l{std::make_unique<std::string>(std::move(*bytes)), {}};
  // Parsing waits until the bytes have reached their final place, as views taken before the move
  // could point into the old string.
  l.groups = parse_group_listing(*l.bytes);
  return l;
}

// The start index of a groups page: its last argument (the page passes a
// placeholder before it).
long groups_start(const Args& a) { return start_index(a.empty() ? "1" : a.back()); }

void create_button(Page& p, long total) {
  if (total >= kGroupLimit)
    p << "<input type=\"button\" id=\"btn_create\" value=\"Create\" onclick=\"alert('Maximum Configurable Groups is reached.')\">\n";
  else
    p << "<input type=\"button\" id=\"btn_create\" value=\"Create\" onclick=\"location.href='smsAddgrp.html?"
      << sid(p) << "'\">\n";
}

bool usable_group_name(std::string_view name) {
  // The name becomes a field of the "get-sms group" request, so a separator or line break inside
  // it would change the request, and an empty one would leave the field blank.
  return !name.empty() && name.find("^|^") == std::string_view::npos &&
         name.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace

void group_list(Page& p, const Args& a) {
  if (a.empty()) return;
  long start = groups_start(a);
  auto groups = group_names(p, start);
  // A failed fetch prints nothing, while an empty listing below still offers the Create button.
  if (!groups) return;
  long total = groups->groups.total >= 0 ? groups->groups.total : static_cast<long>(groups->groups.names.size());
  if (groups->groups.names.empty()) {
    p << "<section class=\"panel\" id=\"groups_empty\">\n<h2>Groups</h2>\n";
    create_button(p, total);
    p << "</section>\n";
    return;
  }
  p << "<form name=\"frm_groups\" id=\"frm_groups\">\n<table class=\"list\" id=\"groups\">\n"
       "<thead><tr><th scope=\"col\">Name</th><th scope=\"col\">Edit/View</th><th scope=\"col\">Delete</th></tr></thead>\n<tbody>\n";
  long n = start;
  for (size_t i = 0; i < groups->groups.names.size() && i < kPage; ++i, ++n) {
    std::string name(groups->groups.names[i]), ns = std::to_string(n);
    // The name needs two escapings: html() for text and plain attributes, js_attr() for the script
    // string inside onclick, where O'Brien becomes O\x27Brien.
    p << "<tr class=\"" << row_class(n) << "\"><td>" << html(name)
      << "</td><td><input type=\"radio\" name=\"edit_group\" id=\"editgrp" << ns << "\" aria-label=\"Edit "
      << html(name) << "\" onclick=\"editgrp('smsEditgrp.html?" << sid(p) << "','" << js_attr(name)
      << "','1')\"></td><td><input type=\"checkbox\" name=\"grp" << ns << "\" id=\"grp" << ns
      << "\" value=\"" << html(name) << "\" aria-label=\"Delete " << html(name) << "\"></td></tr>\n";
  }
  // n has gone one past the last row, so ten rows from 11 give 21; a script looping over the boxes
  // has to treat it as an end mark.
  p << "</tbody>\n</table>\n" << hidden("no_elements", std::to_string(n)) << "<div class=\"buttons\">\n";
  create_button(p, total);
  p << "<input type=\"button\" id=\"btn_delete\" value=\"Delete\" onclick=\"deleteGroups(this.form)\">\n</div>\n</form>\n";
  print_pager(p.out, total, kPage, start,
              [&](long s) { return "smsGroups.html?" + sid(p) + "&amp;0&amp;" + std::to_string(s); },
              "smsGroups.html", p.session.id);
}

void group(Page& p, const Args& a) {
  if (a.size() < 2) return;
  std::string name = unmark_blanks(a[0]);
  if (!usable_group_name(name)) return;
  long start = start_index(a[1]);
  std::string id = sid(p);
  p << hidden("groupname", name)
    << "<form name=\"frm1\" id=\"frm1\" method=\"post\" action=\"/cgi-bin/formcgi\" onsubmit=\"return editgrpname(this)\">\n"
       "<label for=\"grpnm\">Group Name</label> <input type=\"text\" name=\"grpnm\" id=\"grpnm\" maxlength=\"50\" value=\""
    << html(name) << "\">\n" << hidden("userid", id)
    << hidden("fileName", "smsGroups.html?" + id + "&0&1") << hidden("commandVal1", "")
    << "<input type=\"submit\" id=\"btn_rename\" value=\"Save\">\n"
       "<input type=\"button\" id=\"btn_cancel\" value=\"Cancel\" onclick=\"location.href='smsGroups.html?"
    << id << "&amp;0&amp;1'\">\n"
       "<input type=\"button\" id=\"btn_add_members\" value=\"Add Members\" onclick=\"addMembers('"
    << js_attr(name) << "')\">\n</form>\n";
  // The rename form is already on the page at this point, so a group that is empty, or whose
  // members could not be fetched, still shows it. For the group Friends from entry 11 the request
  // reads "get-sms group Friends^|^11^|^".
  auto bytes = fetch_list(p, "get-sms group " + name + "^|^" + std::to_string(start) + "^|^");
  RecordList list = bytes ? parse_record_file(*bytes) : RecordList{};
  if (list.records.empty()) {
    p << "<p class=\"notice\" id=\"members_empty\">No Members in the group.</p>\n";
    return;
  }
  long total = list.total >= 0 ? list.total : static_cast<long>(list.records.size());
  p << "<h2>The Members of the Group are:</h2>\n<form name=\"frm2\" id=\"frm2\" method=\"post\" action=\"/cgi-bin/formcgi\">\n"
    << hidden("commandVal", "") << hidden("userid", id)
    << hidden("fileName", "smsEditgrp.html?" + url_part(name) + "&1")
    << "<table class=\"list\" id=\"members\">\n<thead><tr><th scope=\"col\">Name</th><th scope=\"col\">Phone Number</th>"
       "<th scope=\"col\">Delete</th></tr></thead>\n<tbody>\n";
  long n = start;
  for (size_t i = 0; i < list.records.size() && i < kPage; ++i, ++n) {
    const auto& f = list.records[i];
    std::string member = f.size() > 0 ? std::string(f[0]) : "", number = f.size() > 1 ? std::string(f[1]) : "";
    std::string ns = std::to_string(n);
    p << "<tr class=\"" << row_class(n) << "\"><td>" << html(member) << "</td><td>" << html(number)
      << "</td><td><input type=\"checkbox\" name=\"list" << ns << "\" id=\"list" << ns << "\" aria-label=\"Delete "
      << html(member) << "\">" << hidden("usrnm" + ns, member) << hidden("phno" + ns, number) << "</td></tr>\n";
  }
  p << "</tbody>\n</table>\n" << hidden("no_elements", std::to_string(n))
    << "<input type=\"button\" id=\"btn_delete\" value=\"Delete\" onclick=\"delelem(this.form)\">\n</form>\n";
  std::string js_name = js_attr(name);
  print_pager(p.out, total, kPage, start,
              [&](long s) {
                return "javascript:editgrp('smsEditgrp.html?" + id + "','" + js_name + "','" + std::to_string(s) + "');";
              },
              "", p.session.id);
}

void group_display(Page& p, const Args& a) {
  if (a.size() < 2) return;
  long start = start_index(a[1]);
  auto groups = group_names(p, start);
  // A failed fetch and an empty listing look the same in the picker, which then has only this
  // notice and a Close button.
  if (!groups || groups->groups.names.empty()) {
    p << "<p class=\"notice\" id=\"picker_empty\">No groups present.</p>\n"
         "<input type=\"button\" id=\"btn_close\" value=\"Close\" onclick=\"window.close()\">\n";
    return;
  }
  long total = groups->groups.total >= 0 ? groups->groups.total : static_cast<long>(groups->groups.names.size());
  p << "<table class=\"list\" id=\"picker\">\n<thead><tr><th scope=\"col\">No.</th><th scope=\"col\">Name</th></tr></thead>\n<tbody>\n";
  long n = start;
  for (size_t i = 0; i < groups->groups.names.size() && i < kPage; ++i, ++n) {
    std::string name(groups->groups.names[i]), ns = std::to_string(n);
    p << "<tr class=\"" << row_class(n) << "\"><td>" << ns << "</td><td><label><input type=\"checkbox\" name=\"list"
      << ns << "\" id=\"list" << ns << "\" value=\"" << html(name) << "\"> " << html(name) << "</label>"
      << hidden("grpnm" + ns, name) << "</td></tr>\n";
  }
  // On a page from 21 with 4 rows, no_elements is 25 and no_pgelements is 4: the first marks the
  // end of the row numbers, the second counts the rows.
  p << "</tbody>\n</table>\n" << hidden("no_elements", std::to_string(n))
    << hidden("no_pgelements", std::to_string(n - start))
    << "<div class=\"buttons\">\n<input type=\"button\" id=\"btn_pick_add\" value=\"Add\" onclick=\"post_value(document)\">\n"
       "<input type=\"button\" id=\"btn_select_all\" value=\"Select All\" onclick=\"selectAll(document,'list')\">\n"
       "<input type=\"button\" id=\"btn_close\" value=\"Close\" onclick=\"window.close()\">\n</div>\n";
  // Only two fixed words can reach the links: an argument other than group_list turns into
  // group_display, so the raw argument is not printed and needs no escaping.
  std::string kind = a[0] == "group_list" ? "group_list" : "group_display";
  print_pager(p.out, total, kPage, start,
              [&](long s) { return "viewGrp.html?" + sid(p) + "&amp;" + kind + "&amp;" + std::to_string(s); },
              "", p.session.id);
}

void sms_users(Page& p, const Args& a) {
  std::string trace = "sms_users";
  for (const auto& w : a) trace += " " + w;
  // The trace is written before the argument check, so a call without arguments leaves one too.
  write_file("/var/run/mypagegen", trace + "\n");
  if (a.empty()) return;
  long start = start_index(a[0]);
  std::vector<std::string> names;
  // The text needs a variable of its own because split_lines returns views into it; a temporary in
  // the loop header could be gone before the first line is read.
  const std::string user_lines = read_file("/var/config/user-sms").value_or("");
  for (std::string_view line : split_lines(user_lines)) {
    // The name list ends at the first empty line, even if more lines follow. On a line without the
    // separator find() gives npos, and the whole line is the name.
    if (line.empty()) break;
    names.emplace_back(line.substr(0, line.find("^|^")));
  }
  long configured = 0;
  const std::string user_names = read_file("/var/config/sms-users").value_or("");
  for (std::string_view line : split_lines(user_names))
    if (!line.empty()) ++configured;
  // The limit goes by the larger of two counts: 12 names and 15 filled lines in sms-users give 15,
  // while 12 and 9 give 12. The page numbers go by the names alone, since those are the rows
  // shown.
  if (configured < static_cast<long>(names.size())) configured = static_cast<long>(names.size());
  long total = static_cast<long>(names.size());
  if (total > 0) {
    p << "<form name=\"frm_users\" id=\"frm_users\">\n<table class=\"list\" id=\"users\">\n"
         "<thead><tr><th scope=\"col\">User Name</th><th scope=\"col\">Delete</th></tr></thead>\n<tbody>\n";
    // n counts from 1 and the vector from 0. With 13 names and start 11 the rows are 11 to 13; the
    // test against total keeps the index from passing the end.
    for (long n = start; n <= total && n < start + kPage; ++n) {
      const std::string& name = names[static_cast<size_t>(n - 1)];
      std::string ns = std::to_string(n);
      p << "<tr class=\"" << row_class(n) << "\"><td>" << html(name) << "</td><td><input type=\"checkbox\" name=\"list"
        << ns << "\" id=\"list" << ns << "\" value=\"" << html(name) << "\" aria-label=\"Delete " << html(name)
        << "\"></td></tr>\n";
    }
    p << "</tbody>\n</table>\n<input type=\"button\" id=\"btn_delete\" value=\"Delete\" onclick=\"delelem(this.form)\">\n</form>\n";
  } else {
    p << "<p class=\"notice\" id=\"users_empty\">No SMS users configured.</p>\n";
  }
  if (configured >= kUserLimit)
    p << "<input type=\"button\" id=\"btn_add\" value=\"Add\" onclick=\"alert('Maximum Configurable SMS Users(20) is reached')\">\n";
  else
    p << "<input type=\"button\" id=\"btn_add\" value=\"Add\" onclick=\"location.href='smsAdduser.html?" << sid(p) << "'\">\n";
  print_page_numbers(p.out, total, kPage, start,
                     [&](long s) { return "smsUsers.html?" + sid(p) + "&amp;" + std::to_string(s); });
}

}  // namespace pagegen
