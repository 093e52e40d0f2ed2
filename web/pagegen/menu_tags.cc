// Menus by user level, the access check, the send page's selectors and the
// product variant fields.
#include "web/pagegen/escape.h"
#include "web/pagegen/tag_support.h"
#include "web/pagegen/tags.h"

namespace pagegen {

namespace {

void menu(Page& p, std::string_view script, std::string_view title, std::string_view help_number,
          std::string_view links_call) {
  bool admin = p.session.admin;
  p << "<script src=\"/" << (admin ? "header.js" : "header_usr.js") << "\"></script>\n"
    << "<script src=\"/" << (admin ? "links/sms.js" : "links/sms_usr.js") << "\"></script>\n"
    << script << "<script>mainlinks('" << title << "','" << (admin ? "helpSmsserv_" : "helpSmsusr_")
    << help_number << "'); sublinks('" << title << "'); " << links_call << "('" << title << "');</script>\n";
}

}  // namespace

void disp_smssend(Page& p, const Args&) {
  menu(p, "<script src=\"/js/smsSend.js\"></script>\n<script src=\"/js/jsFilesIncludes.js\"></script>\n",
       "Send SMS", "4", "dispsmslinks");
}

void disp_smsinbox(Page& p, const Args&) {
  menu(p, "<script src=\"/js/general.js\"></script>\n", "Inbox", "5", "dispsmslinks");
}

void disp_smsoutbox(Page& p, const Args&) {
  menu(p, "<script src=\"/js/general.js\"></script>\n", "Outbox", "6", "dispsmslinks");
}

void disp_homepage(Page& p, const Args&) {
  menu(p, "<script src=\"/js/general.js\"></script>\n", "Home Page", "4",
       p.session.admin ? "dispadminlinks" : "dispsmslinks");
}

// A page for the administrator only: anyone else gets the script that sends
// the browser to the access error page and nothing of the page after it, so
// that what it shows does not reach a user who does not run the script.
void check_user_level(Page& p, const Args&) {
  if (p.session.admin) return;
  p << "<script>location.replace('/accessError.html?" << sid(p) << "');</script>\n"
    << "<p><a href=\"/accessError.html?" << sid(p) << "\">This page is for the administrator only.</a></p>\n"
       "</body>\n</html>\n";
  p.ended = true;
}

void disp_modem_index(Page& p, const Args&) {
  if (p.unit.modems <= 1) return;
  p << "<label for=\"sortopt\">Modem</label> <select name=\"sortopt\" id=\"sortopt\">\n"
       "<option value=\"0\" selected>ANY</option>\n";
  for (int m = 1; m <= p.unit.modems; ++m) p << "<option value=\"" << m << "\">" << m << "</option>\n";
  p << "</select>\n";
}

void priority_selector(Page& p, int selected) {
  p << "<label for=\"priorityopt\">Priority</label> <select name=\"priorityopt\" id=\"priorityopt\">\n"
    << "<option value=\"1\"" << (selected == 1 ? " selected" : "") << ">Low</option>\n"
    << "<option value=\"2\"" << (selected != 1 && selected != 3 ? " selected" : "") << ">Normal</option>\n"
    << "<option value=\"3\"" << (selected == 3 ? " selected" : "") << ">High</option>\n</select>\n";
}

void disp_priority_options(Page& p, const Args&) { priority_selector(p, 2); }

// The encoding selector with the given code preselected, and the script
// call that shows the matching help link.
void encoding_selector(Page& p, int code) {
  p << "<label for=\"enctypes\">Encoding Type</label> <select name=\"enctypes\" id=\"enctypes\" onchange=\"handleOnChange(this)\">\n"
    << "<option value=\"0\"" << (code == 0 ? " selected" : "") << ">ASCII</option>\n"
    << "<option value=\"1\"" << (code == 1 ? " selected" : "") << ">ExtendedASCII</option>\n"
    << "<option value=\"2\"" << (code >= 2 ? " selected" : "") << ">Unicode</option>\n</select>\n"
    << "<span id=\"enc\"></span>\n<script>"
    << (code >= 2 ? "getUnicodeLink()" : code == 1 ? "getextLink()" : "get7bitLink()") << ";</script>\n";
}

void disp_encoding_styles(Page& p, const Args&) {
  int code = 0;
  if (config_value("/var/config/api.conf", "unicode-status") == "enable")
    code = 2;
  else if (config_value("/var/config/api.conf", "extendedAscii-status") == "enable")
    code = 1;
  encoding_selector(p, code);
}

void get_prod_variant(Page& p, const Args&) {
  p << hidden("prod_variant", p.unit.modems == 1 ? "MX1" : "MX4-8");
}

void get_spec_prod_variant(Page& p, const Args&) {
  p << hidden("spec_prod_variant", p.unit.modems == 1 ? "MX1" : p.unit.modems == 4 ? "MX4" : "MX8");
}

}  // namespace pagegen
