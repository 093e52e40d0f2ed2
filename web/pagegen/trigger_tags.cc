// Broadcast and action triggers, authorised senders and preconfigured
// messages. The SMS server names the trigger list's working file; the
// records are read from there.
#include <memory>

#include "web/pagegen/escape.h"
#include "web/pagegen/files.h"
#include "web/pagegen/pager.h"
#include "web/pagegen/record_files.h"
#include "web/pagegen/sms_text.h"
#include "web/pagegen/tag_support.h"
#include "web/pagegen/tags.h"

namespace pagegen {

namespace {

// Prints the HTML of the SMS trigger pages: paged tables, edit forms, popup pickers and option
// lists. A tag gets its records through trigger_list, which fetches and parses them, and then
// reads columns by position with field. In trigger and message records column 0 carries the
// encoding, which decides how the stored text is shown; sender records start with the name
// instead. The tables number their rows from 1 over the whole list, and the edit tags turn such a
// number back into a record with indexed. No state is kept here between calls, so a tag fetches
// its list anew.
constexpr long kTriggerPage = 5;
// Page length of the sender and preconfigured message lists. The row loop and the pager call of a
// list must use the same constant, or the page links would skip or repeat rows.
constexpr long kPage = 10;

// A column past the end of a record reads as empty text, so a short record prints blank cells or
// default words instead of reading out of bounds.
std::string_view field(const std::vector<std::string_view>& f, size_t i) {
  return i < f.size() ? f[i] : std::string_view();
}

// The records of a trigger list ("sms", "preconf_sms", "ctrl_data",
// "auth-list"), asked of the SMS server first so it names the file.
// The records point into the file bytes, which stay where they are when
// the list is moved.
struct TriggerList {
  // Held on the heap because moving a short std::string can relocate its characters, which would
  // leave the views in list dangling.
  std::unique_ptr<std::string> bytes;
  RecordList list;
};
// Sends a request such as "get-sms trigger sms^|^" and parses the answer. When no bytes come back,
// an empty text is parsed in their place, so callers need no separate error path.
TriggerList trigger_list(Page& p, std::string_view kind) {
  TriggerList t{std::make_unique<std::string>(fetch_list(p, "get-sms trigger " + std::string(kind) + "^|^").value_or("")), {}};
  t.list = parse_record_file(*t.bytes);
  return t;
}

// "enc=1" gives 1, and a column without the prefix gives 0. The parameter hides the helper of the
// same name inside this function.
int encoding_of(std::string_view field) {
  return field.starts_with("enc=") ? to_int(field.substr(4)) : 0;
}

// Codes other than 0 and 1 are all shown as Unicode.
const char* encoding_name(int code) {
  return code == 0 ? "ASCII" : code == 1 ? "ExtendedASCII" : "Unicode";
}

// The record an index (1-based, from a page parameter) names.
const std::vector<std::string_view>* indexed(const TriggerList& t, const Args& a) {
  // A missing parameter gives null, so once a caller has a record it may use a[0] as well.
  if (a.empty()) return nullptr;
  int index = to_int(a[0]);
  // The lower bound has to be tested before the subtraction: index 0 would turn into -1 and then
  // into a huge size_t. With 3 records, 1 to 3 pass, while 0 and 4 give null.
  if (index < 1 || static_cast<size_t>(index) > t.list.records.size()) return nullptr;
  // The pointer leads into t, so the caller must keep its TriggerList alive while it uses the
  // record.
  return &t.list.records[static_cast<size_t>(index - 1)];
}

// Prints the groups of one column as a multiple-choice select. The id serves as the name too, so a
// page with several of these must pass different ids.
void group_options(Page& p, std::string_view groups, std::string_view id, bool disabled_when_empty) {
  auto items = list_items(groups);
  p << "<select name=\"" << id << "\" id=\"" << id << "\" multiple size=\"4\""
    << (disabled_when_empty && items.empty() ? " disabled" : "") << ">\n";
  for (std::string_view g : items) p << "<option value=\"" << html(g) << "\">" << html(g) << "</option>\n";
  p << "</select>\n";
}

// Pairs name "]|[" number of an authorised-senders field.
std::vector<std::pair<std::string_view, std::string_view>> sender_pairs(std::string_view text) {
  auto items = list_items(text);
  std::vector<std::pair<std::string_view, std::string_view>> out;
  // Stepping by two with i + 1 checked drops a last name that has no number: five items give two
  // pairs, and the fifth is left out.
  for (size_t i = 0; i + 1 < items.size(); i += 2) out.emplace_back(items[i], items[i + 1]);
  return out;
}

// Ann and 555 become "Ann^|^555^|^", with a closing separator as well. The edit form and
// auth_list_broadcast both build their option values here, so the same sender has the same value
// in both lists.
std::string sender_value(std::string_view name, std::string_view number) {
  return std::string(name) + "^|^" + std::string(number) + "^|^";
}

}  // namespace

// Columns used here are 0 encoding, 1 priority, 2 trigger text, 3 broadcast text and 5
// authentication; edit_broadcast_trigger also reads 4 for groups and 6 for senders. The two
// functions must agree on this layout.
void sms_trigger_list(Page& p, const Args& a) {
  if (a.empty()) return;
  long start = start_index(a[0]);
  TriggerList t = trigger_list(p, "sms");
  long total = static_cast<long>(t.list.records.size());
  if (total > 0) {
    p << "<form name=\"frm_triggers\" id=\"frm_triggers\">\n<table class=\"list\" id=\"broadcast_triggers\">\n<thead><tr>"
         "<th scope=\"col\">Trigger Message</th><th scope=\"col\">Broadcast Message</th><th scope=\"col\">Encoding Type</th>"
         "<th scope=\"col\">Priority</th><th scope=\"col\">Authenticate</th><th scope=\"col\">View/Edit</th>"
         "<th scope=\"col\">Delete</th></tr></thead>\n<tbody>\n";
    // With 12 records and start 6 this prints rows 6 to 10. A start beyond the total prints the
    // table head without rows.
    for (long n = start; n <= total && n < start + kTriggerPage; ++n) {
      const auto& f = t.list.records[static_cast<size_t>(n - 1)];
      int code = encoding_of(field(f, 0));
      std::string_view prio = field(f, 1);
      // The number counts through the whole list, not the page, so the first row of the second
      // page is 6. The edit link and the delete checkbox both carry it.
      std::string ns = std::to_string(n);
      p << "<tr class=\"" << row_class(n) << "\"><td>" << display_stored_text(field(f, 2), code) << "</td><td>"
        << display_stored_text(field(f, 3), code) << "</td><td>" << encoding_name(code) << "</td><td>"
        << (prio == "1" ? "Low" : prio == "3" ? "High" : "Normal") << "</td><td>"
        << (field(f, 5) == "YES" ? "Enabled" : "Disabled") << "</td><td><a id=\"trig_edit" << ns
        << "\" href=\"trigSmsedit.html?" << sid(p) << "&amp;" << ns << "\">View/Edit</a></td>"
        << "<td><input type=\"checkbox\" name=\"list" << ns << "\" id=\"list" << ns << "\" value=\"" << ns
        << "\" aria-label=\"Delete trigger " << ns << "\"></td></tr>\n";
    }
    p << "</tbody>\n</table>\n<input type=\"button\" id=\"btn_delete\" value=\"Delete\" onclick=\"deleteTriggers(this.form,'sms')\">\n</form>\n";
  } else {
    p << "<p class=\"notice\" id=\"triggers_empty\">No Broadcast Triggers configured.</p>\n";
  }
  // At 100 records the Add button keeps its place but shows a message instead of opening the add
  // page. It merely changes the button; no limit is enforced here.
  if (total >= 100)
    p << "<input type=\"button\" id=\"btn_add\" value=\"Add\" onclick=\"alert('Maximum configurable Broadcast triggers is reached')\">\n";
  else
    p << "<input type=\"button\" id=\"btn_add\" value=\"Add\" onclick=\"location.href='trigSmsadd.html?" << sid(p) << "'\">\n";
  print_pager(p.out, total, kTriggerPage, start,
              [&](long s) { return "trigSms.html?" + sid(p) + "&amp;" + std::to_string(s); }, "", p.session.id);
}

void edit_broadcast_trigger(Page& p, const Args& a) {
  TriggerList t = trigger_list(p, "sms");
  const auto* f = indexed(t, a);
  // Without a valid index the tag prints nothing, not even an empty form.
  if (!f) return;
  int code = encoding_of(field(*f, 0));
  p << hidden("indexno", a[0])
    << "<label for=\"trigmsg\">Trigger Message</label> <textarea name=\"trigmsg\" id=\"trigmsg\" rows=\"2\" cols=\"40\">"
    << display_stored_text(field(*f, 2), code)
    << "</textarea>\n<label for=\"sms\">Broadcast Message</label> <textarea name=\"sms\" id=\"sms\" rows=\"4\" cols=\"40\">"
    << display_stored_text(field(*f, 3), code) << "</textarea>\n<label for=\"togrps\">To:</label> ";
  // The select stays enabled even without groups, unlike the one in the preconfigured message
  // table.
  group_options(p, field(*f, 4), "togrps", false);
  p << "<a href=\"#\" id=\"link_groups\" onclick=\"return openwin('viewGrp.html?" << sid(p)
    << "&amp;group_display&amp;1')\">[Groups]</a> <a href=\"#\" id=\"link_groups_delete\" onclick=\"return deleteOption('togrps')\">[Delete]</a>\n";
  // The count in nousrs is that of complete pairs, so it matches the number of options printed
  // below.
  auto senders = sender_pairs(field(*f, 6));
  p << hidden("nousrs", std::to_string(senders.size()))
    << "<label><input type=\"checkbox\" name=\"authenticate\" id=\"authenticate\"" << checked_if(field(*f, 5) == "YES")
    << "> Authenticate</label>\n<label for=\"tonos\">Authentic Users:</label> <select name=\"tonos\" id=\"tonos\" multiple size=\"4\">\n";
  for (auto [name, number] : senders)
    p << "<option value=\"" << html(sender_value(name, number)) << "\">" << html(name) << " (" << html(number) << ")</option>\n";
  p << "</select>\n<a href=\"#\" id=\"link_auth\" onclick=\"return openwin('viewAuthlist.html?" << sid(p)
    << "&amp;1')\">[Authentic Users]</a>\n";
  priority_selector(p, to_int(field(*f, 1)));
  encoding_selector(p, code);
}

namespace {

// Shared by the sender page and its popup. The flag changes the labels, the buttons and the page
// that the number links lead to, while rows and hidden fields stay the same.
void senders_table(Page& p, const Args& a, bool popup) {
  if (a.empty()) return;
  long start = start_index(a[0]);
  // The server is asked even if the file read next replaces its answer. t must also outlive the
  // loop, because list may hold views into its bytes.
  TriggerList t = trigger_list(p, "auth-list");
  auto bytes = read_file("/var/config/authenticate_list_tmp");
  // The file wins over the server's list when it can be read, even if it holds no records. In that
  // case the views point into bytes, which therefore has to stay in scope until the rows are
  // printed.
  RecordList list = bytes ? parse_record_file(*bytes) : t.list;
  long total = static_cast<long>(list.records.size());
  if (total == 0) {
    p << "<p class=\"notice\" id=\"auth_empty\">Authentic List is Empty.</p>\n";
    if (popup) p << "<input type=\"button\" id=\"btn_close\" value=\"Close\" onclick=\"window.close()\">\n";
    // Leaves before the counters and page numbers, so an empty list has no hidden fields for
    // scripts to read.
    return;
  }
  p << "<table class=\"list\" id=\"auth_users\">\n<thead><tr><th scope=\"col\">Users</th><th scope=\"col\">Number</th><th scope=\"col\">"
    << (popup ? "Select" : "Delete") << "</th></tr></thead>\n<tbody>\n";
  // Declared outside the loop because its final value is needed for the hidden counters.
  long n = start;
  for (; n <= total && n < start + kPage; ++n) {
    const auto& f = list.records[static_cast<size_t>(n - 1)];
    std::string ns = std::to_string(n);
    // Checkbox, name and number share the row's number as a suffix (list7, usrnm7, phno7), which
    // ties a ticked box to its sender.
    p << "<tr class=\"" << row_class(n) << "\"><td>" << html(field(f, 0)) << "</td><td>" << html(field(f, 1))
      << "</td><td><input type=\"checkbox\" name=\"list" << ns << "\" id=\"list" << ns << "\" aria-label=\""
      << (popup ? "Select " : "Delete ") << html(field(f, 0)) << "\">" << hidden("usrnm" + ns, field(f, 0))
      << hidden("phno" + ns, field(f, 1)) << "</td></tr>\n";
  }
  // For 23 senders starting at 21 the loop ends with n at 24: no_elements is 24, one past the last
  // row, noofusers 23, strtcount 21 and no_usrs 3.
  p << "</tbody>\n</table>\n" << hidden("no_elements", std::to_string(n)) << hidden("noofusers", std::to_string(total))
    << hidden("strtcount", std::to_string(start)) << hidden("no_usrs", std::to_string(n - start));
  if (popup)
    p << "<div class=\"buttons\">\n<input type=\"button\" id=\"btn_pick_add\" value=\"Add\" onclick=\"post_value(document)\">\n"
         "<input type=\"button\" id=\"btn_select_all\" value=\"Select All\" onclick=\"selectAll(document,'list')\">\n"
         "<input type=\"button\" id=\"btn_close\" value=\"Close\" onclick=\"window.close()\">\n</div>\n";
  else
    p << "<input type=\"button\" id=\"btn_delete\" value=\"Delete\" onclick=\"deleteSenders(document)\">\n";
  print_page_numbers(p.out, total, kPage, start, [&](long s) {
    return (popup ? "viewAuthlist.html?" : "trigAuthlist.html?") + sid(p) + "&amp;" + std::to_string(s);
  });
}

}  // namespace

void auth_users_list(Page& p, const Args& a) { senders_table(p, a, false); }
void pop_auth_list(Page& p, const Args& a) { senders_table(p, a, true); }

// Prints bare option elements for the whole list, without paging and without a select around them.
// It uses the server's list and does not look at the file that senders_table prefers.
void auth_list_broadcast(Page& p, const Args&) {
  TriggerList t = trigger_list(p, "auth-list");
  for (const auto& f : t.list.records)
    p << "<option value=\"" << html(sender_value(field(f, 0), field(f, 1))) << "\">" << html(field(f, 0)) << " ("
      << html(field(f, 1)) << ")</option>\n";
}

// Works like sms_trigger_list but with ten rows a page and another layout: column 0 is the
// encoding, 1 the message text and 2 the groups.
void pre_conf_sms(Page& p, const Args& a) {
  if (a.empty()) return;
  long start = start_index(a[0]);
  TriggerList t = trigger_list(p, "preconf_sms");
  long total = static_cast<long>(t.list.records.size());
  if (total > 0) {
    p << "<form name=\"frm_preconf\" id=\"frm_preconf\">\n<table class=\"list\" id=\"preconf\">\n<thead><tr><th scope=\"col\">Pre-Configured SMS</th>"
         "<th scope=\"col\">Encoding Type</th><th scope=\"col\">Pre-Configured Group</th><th scope=\"col\">Edit</th>"
         "<th scope=\"col\">Delete</th></tr></thead>\n<tbody>\n";
    for (long n = start; n <= total && n < start + kPage; ++n) {
      const auto& f = t.list.records[static_cast<size_t>(n - 1)];
      int code = encoding_of(field(f, 0));
      std::string ns = std::to_string(n);
      p << "<tr class=\"" << row_class(n) << "\"><td>" << display_stored_text(field(f, 1), code) << "</td><td>"
        << encoding_name(code) << "</td><td>";
      // The row number keeps the ids of the selects apart, and true disables a select that has no
      // groups to show.
      group_options(p, field(f, 2), "preconf_groups" + ns, true);
      p << "</td><td><input type=\"radio\" name=\"edit\" id=\"edit" << ns << "\" onclick=\"location.href='trigPreconfedit.html?"
        << sid(p) << "&amp;" << ns << "'\" aria-label=\"Edit message " << ns << "\"></td><td><input type=\"checkbox\" name=\"list"
        << ns << "\" id=\"list" << ns << "\" value=\"" << ns << "\" aria-label=\"Delete message " << ns << "\"></td></tr>\n";
    }
    p << "</tbody>\n</table>\n<input type=\"button\" id=\"btn_delete\" value=\"Delete\" onclick=\"deleteTriggers(this.form,'preconf_sms')\">\n</form>\n";
  } else {
    p << "<p class=\"notice\" id=\"preconf_empty\">No Pre-Configured SMS.</p>\n";
  }
  if (total >= 100)
    p << "<input type=\"button\" id=\"btn_add\" value=\"Add\" onclick=\"alert('Maximum configurable Pre-Configured-SMS is reached')\">\n";
  else
    p << "<input type=\"button\" id=\"btn_add\" value=\"Add\" onclick=\"location.href='trigPreconfadd.html?" << sid(p) << "'\">\n";
  print_pager(p.out, total, kPage, start,
              [&](long s) { return "trigPreconfsms.html?" + sid(p) + "&amp;" + std::to_string(s); }, "", p.session.id);
}

void edit_pre_conf_sms(Page& p, const Args& a) {
  TriggerList t = trigger_list(p, "preconf_sms");
  const auto* f = indexed(t, a);
  if (!f) return;
  int code = encoding_of(field(*f, 0));
  p << hidden("indexno", a[0]) << "<label for=\"sms\">Pre-Configured SMS</label> <textarea name=\"sms\" id=\"sms\" rows=\"4\" cols=\"40\">"
    << display_stored_text(field(*f, 1), code) << "</textarea>\n<label for=\"togrps\">Groups</label> ";
  group_options(p, field(*f, 2), "togrps", false);
  p << "<a href=\"#\" id=\"link_groups\" onclick=\"return openwin('viewGrp.html?" << sid(p) << "&amp;0&amp;1')\">[Groups]</a>\n";
  encoding_selector(p, code);
}

// Lists the messages on a single page, so n runs from 1 to the record count.
void pop_up_pre_conf_sms(Page& p, const Args&) {
  TriggerList t = trigger_list(p, "preconf_sms");
  if (t.list.records.empty()) {
    p << "<p class=\"notice\" id=\"preconf_empty\">No Pre-Configured SMS.</p>\n";
    return;
  }
  p << "<table class=\"list\" id=\"preconf_picker\">\n<thead><tr><th scope=\"col\">Select</th><th scope=\"col\">Pre-Configured SMS</th></tr></thead>\n<tbody>\n";
  long n = 1;
  for (const auto& f : t.list.records) {
    int code = encoding_of(field(f, 0));
    std::string ns = std::to_string(n);
    std::string groups;
    // Each group is followed by a comma, the last one too: groups A and B give "A,B,", and no
    // groups give an empty value.
    for (std::string_view g : list_items(field(f, 2))) groups += std::string(g) + ",";
    p << "<tr class=\"" << row_class(n) << "\"><td><input type=\"radio\" name=\"preconf\" id=\"preconf_pick" << ns
      << "\" onclick=\"post_values('" << ns << "')\" aria-label=\"Select message " << ns << "\">"
      << hidden("enctype" + ns, std::to_string(code)) << hidden("preconf" + ns, field(f, 1)) << hidden("togroups" + ns, groups)
      << "</td><td>" << display_stored_text(field(f, 1), code) << "</td></tr>\n";
    ++n;
  }
  p << "</tbody>\n</table>\n";
}

namespace {

// A name belongs to a record by position alone: the first record is shown as the first action.
// Reordering this array would mislabel the triggers.
constexpr const char* kActions[] = {"Add Number to Address Book", "Create new Group or Add Number to Group",
                                    "Add New Preconfigured SMS", "Delete Number from Address Book", "Delete a Group"};

}  // namespace

void action_triggers_list(Page& p, const Args&) {
  TriggerList t = trigger_list(p, "ctrl_data");
  // When the file can be read, its bytes replace the server's before parsing, so the new views
  // point into the string that t owns. The old views end with the assignment to t.list and must
  // not be used in between.
  if (auto bytes = read_file("/var/config/trigger_ctrl_tmp")) t.list = parse_record_file(*t.bytes = std::move(*bytes));
  // The value goes out as the data-limit attribute for the page; nothing here shortens the text to
  // it.
  int limit = config_value("/var/config/api.conf", "extendedAscii-status") == "enable" ? 140 : 160;
  p << "<table class=\"list\" id=\"action_triggers\">\n<thead><tr><th scope=\"col\">Action</th><th scope=\"col\">Trigger Message</th>"
       "<th scope=\"col\">Authenticate</th><th scope=\"col\">Edit</th></tr></thead>\n<tbody>\n";
  // Stops at five because kActions has five names; a sixth record would index past its end.
  for (size_t i = 0; i < t.list.records.size() && i < 5; ++i) {
    const auto& f = t.list.records[i];
    std::string ns = std::to_string(i + 1);
    int code = encoding_of(field(f, 0));
    p << "<tr class=\"" << row_class(static_cast<long>(i + 1)) << "\"><th scope=\"row\">" << kActions[i] << "</th><td>"
      << hidden("actn" + ns, field(f, 2)) << "<textarea name=\"txt" << ns << "\" id=\"txt" << ns
      << "\" rows=\"2\" cols=\"30\" readonly data-limit=\"" << limit << "\" aria-label=\"Trigger message of "
      << kActions[i] << "\">" << display_stored_text(field(f, 1), code) << "</textarea></td><td>"
      << (field(f, 3) == "YES" ? "Enabled" : "Disabled") << "</td><td><a id=\"action_edit" << ns
      << "\" href=\"trigTriggersedit.html?" << sid(p) << "&amp;" << ns << "\">Edit</a></td></tr>\n";
  }
  p << "</tbody>\n</table>\n";
}

void edit_action_trigger(Page& p, const Args& a) {
  TriggerList t = trigger_list(p, "ctrl_data");
  const auto* f = indexed(t, a);
  if (!f) return;
  // Cannot wrap below zero, since indexed has accepted just numbers from 1 up.
  size_t index = static_cast<size_t>(to_int(a[0]) - 1);
  int code = encoding_of(field(*f, 0));
  p << hidden("indexno", a[0]) << hidden("action", field(*f, 2)) << "<p>Trigger Action: <strong id=\"action_name\">"
    << (index < 5 ? kActions[index] : "") << "</strong></p>\n"
    << "<label for=\"sms\">Trigger Message</label> <textarea name=\"sms\" id=\"sms\" rows=\"2\" cols=\"40\">"
    << display_stored_text(field(*f, 1), code) << "</textarea>\n<label><input type=\"checkbox\" name=\"authenticate\" id=\"authenticate\""
    << checked_if(field(*f, 3) == "YES") << "> Authenticate</label>\n";
  encoding_selector(p, code);
}

}  // namespace pagegen
