// The tag table and the runner of a page's tags.
#include "web/pagegen/tag_table.h"

#include <array>
#include <utility>

#include "web/pagegen/escape.h"
#include "web/pagegen/tags.h"

namespace pagegen {

namespace {

// The names are views of string literals, so the table needs no allocation and can be built at
// compile time.
struct TagEntry {
  std::string_view name;
  TagFunction function;
};

// The key is the word written in a template and may differ from the function's name: three keys
// share phone_book_display, and "ip-redirect" has a hyphen that a C++ name cannot have. to_array
// counts the entries, so a new tag needs just its row. The lb_ldjob_stats tag has no row because
// find_tag matches it by prefix.
constexpr std::array kTags = std::to_array<TagEntry>({
    {"phone_book", phone_book},
    {"phone_book_list", phone_book_list},
    {"phone_book_name", phone_book_name},
    {"phone_book_edit", phone_book_edit},
    {"phone_book_display", phone_book_display},
    {"phone_book_display_add", phone_book_display},
    {"phone_book_display_authusr", phone_book_display},
    {"group_list", group_list},
    {"group", group},
    {"group_display", group_display},
    {"sms_users", sms_users},
    {"get_sms_inbox", get_sms_inbox},
    {"get_sms_outbox", get_sms_outbox},
    {"disp_smssend", disp_smssend},
    {"disp_smsinbox", disp_smsinbox},
    {"disp_smsoutbox", disp_smsoutbox},
    {"disp_homepage", disp_homepage},
    {"check_user_level", check_user_level},
    {"disp_modem_index", disp_modem_index},
    {"disp_priority_options", disp_priority_options},
    {"disp_encoding_styles", disp_encoding_styles},
    {"sms_trigger_list", sms_trigger_list},
    {"edit_broadcast_trigger", edit_broadcast_trigger},
    {"auth_users_list", auth_users_list},
    {"pop_auth_list", pop_auth_list},
    {"auth_list_broadcast", auth_list_broadcast},
    {"pre_conf_sms", pre_conf_sms},
    {"edit_pre_conf_sms", edit_pre_conf_sms},
    {"pop_up_pre_conf_sms", pop_up_pre_conf_sms},
    {"action_triggers_list", action_triggers_list},
    {"edit_action_trigger", edit_action_trigger},
    {"csv_format_file", csv_format_file},
    {"csv_format_file_status", csv_format_file_status},
    {"get_csv_file", get_csv_file},
    {"get_csv_file_name", get_csv_file_name},
    {"international-dialing", international_dialing},
    {"display_recvapi_state", display_recvapi_state},
    {"lb_slave_config", lb_slave_config},
    {"existing_ips", existing_ips},
    {"get_prod_variant", get_prod_variant},
    {"get_spec_prod_variant", get_spec_prod_variant},
    {"get_cellModem", get_cellModem},
    {"get_adminModem", get_adminModem},
    {"get_sms_stats", get_sms_stats},
    {"sms_stats", sms_stats},
    {"signal_display", signal_display},
    {"totSentMsg", totSentMsg},
    {"logs", logs},
    {"system_info", system_info},
    {"product_info", product_info},
    {"interface_info", interface_info},
    {"modelno", modelno},
    {"model_info", model_info},
    {"confFileName", confFileName},
    {"networklist", networklist},
    {"networklist_wointerface", networklist_wointerface},
    {"servicelist", servicelist},
    {"service_type_array", service_type_array},
    {"interface", interface},
    {"interfacelist", interfacelist},
    {"admin_networks", admin_networks},
    {"admin_emailid", admin_emailid},
    {"admin_email_notify", admin_email_notify},
    {"allowednetworks", allowednetworks},
    {"redirect", redirect},
    {"ip-redirect", ip_redirect},
    {"http_access", http_access},
});

}  // namespace

TagFunction find_tag(std::string_view name) {
  // This test comes before the table, so whatever follows the prefix in the name is accepted. All
  // other names have to match in full, case included.
  if (name.starts_with("lb_ldjob_stats")) return lb_ldjob_stats;
  for (const TagEntry& e : kTags)
    if (e.name == name) return e.function;
  return nullptr;
}

// A text of fewer than two words leaves the name empty; find_tag then returns null and the tag
// prints nothing.
TagCall split_tag(std::string_view text) {
  TagCall call;
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    // A newline separates words just as a blank does; a tab does not and stays inside its word.
    size_t end = text.find_first_of(" \n", at);
    if (end == std::string_view::npos) end = text.size();
    // Neighbouring separators enclose nothing and add no word, so doubled or trailing blanks do
    // not shift the argument positions.
    if (end > at) words.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (words.size() >= 2) call.name = std::move(words[1]);
  // The engine appends the argument string to the tag's text, so the tag's own words come first
  // here and the page parameters after them.
  for (size_t i = 2; i < words.size(); ++i) call.args.push_back(std::move(words[i]));
  return call;
}

// The text goes to the configuration manager whole, with its leading "get". The reply is escaped
// here, whereas function tags write markup and have to escape their own values.
void PageRunner::get_tag(std::string_view text, std::string& out) {
  // Settings land in attributes (value="~get ...~") and in text alike.
  out += html(page_.servers->confsh(text));
}

void PageRunner::function_tag(std::string_view text, std::string& out) {
  TagCall call = split_tag(text);
  TagFunction f = find_tag(call.name);
  // An unknown name leaves the output untouched, so the tag simply vanishes from the page.
  if (!f) return;
  // The tag writes into the page's scratch output, which is then placed
  // where the tag stood.
  page_.out.clear();
  // The tag may set page_.ended during this call. Its output is still placed, because the engine
  // asks page_ended() only after function_tag returns.
  f(page_, call.args);
  out += page_.out;
  // Clearing again keeps this output from remaining in the shared page once it has been copied.
  page_.out.clear();
}

}  // namespace pagegen
