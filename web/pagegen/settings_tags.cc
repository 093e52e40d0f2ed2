// Settings forms: international dialling, the push of received messages,
// the load balancer's slaves, cellular modems and the modem tools. Stored
// passwords are never written into a page.
#include "web/pagegen/escape.h"
#include "web/pagegen/files.h"
#include "web/pagegen/record_files.h"
#include "web/pagegen/tag_support.h"
#include "web/pagegen/tags.h"

namespace pagegen {

namespace {

// The one id becomes the label's target, the input's name and its id. Just the value passes
// through html(), so id and label must be literals that are already valid markup.
std::string text_field(std::string_view id, std::string_view value, int size, std::string_view label) {
  return "<label for=\"" + std::string(id) + "\">" + std::string(label) + "</label> <input type=\"text\" name=\"" +
         std::string(id) + "\" id=\"" + std::string(id) + "\" size=\"" + std::to_string(size) + "\" value=\"" +
         html(value) + "\">\n";
}

}  // namespace

// The box is worded negatively: it is checked unless int-dialing reads exactly "enable", so an
// empty or unknown value shows international numbers as disabled.
void international_dialing(Page& p, const Args&) {
  std::string dialing = config_value("/var/config/international_dialing", "int-dialing");
  std::string digits = config_value("/var/config/international_dialing", "max-digits");
  p << "<label><input type=\"checkbox\" name=\"intldial\" id=\"intldial\" onclick=\"enablefld(this)\""
    << checked_if(dialing != "enable") << "> Disable International Number</label>\n"
    << text_field("maxdigits", digits, 3, "Maximum Digits");
}

// The form is fed from two files: status, protocol and timeout come from conf, while the server's
// name, port, page and login come from conf1. Each group has its own Save button calling its own
// script function, so a new field must sit next to the button that stores it. The password box is
// sent empty, with "unchanged" as its placeholder.
void display_recvapi_state(Page& p, const Args&) {
  const char* conf = "/var/config/http_server_conf";
  const char* conf1 = "/var/config/http_server_conf_1";
  bool on = config_value(conf, "status") == "enable";
  // An exact, case-sensitive match. Whatever else the file holds selects TCP, so one of the two
  // radio buttons is checked even with no protocol stored.
  bool http = config_value(conf, "protocol") == "HTTP";
  p << "<section class=\"panel\" id=\"recvapi\">\n<h2>Non Polling Receive API Configuration</h2>\n"
    << "<label><input type=\"checkbox\" name=\"serverStat\" id=\"serverStat\"" << checked_if(on) << "> Enable</label>\n"
    << "<fieldset><legend>Protocol</legend><label><input type=\"radio\" name=\"serversts\" id=\"serverhttp\" value=\"HTTP\""
    << checked_if(http) << "> HTTP</label> <label><input type=\"radio\" name=\"serversts\" id=\"servertcp\" value=\"TCP\""
    << checked_if(!http) << "> TCP</label></fieldset>\n"
    << "<input type=\"button\" id=\"btn_recv_status\" value=\"Save\" onclick=\"setrecvHttpStatus()\">\n"
    << text_field("httpServer", config_value(conf1, "hostname"), 30, "Server")
    << text_field("Port", config_value(conf1, "port"), 5, "Port")
    << "<input type=\"button\" id=\"btn_recv_server\" value=\"Save\" onclick=\"setrecvHttpServer()\">\n"
    << text_field("defltPage", config_value(conf1, "default-page"), 30, "Server Default Page")
    << "<input type=\"button\" id=\"btn_recv_page\" value=\"Save\" onclick=\"setrecvHttpServerDPage()\">\n"
    << "<label><input type=\"checkbox\" name=\"serverAuth\" id=\"serverAuth\""
    << checked_if(config_value(conf1, "authentication") == "enable" || config_value(conf1, "authentication") == "1")
    << "> Server Authentication</label>\n"
    << text_field("httpUsername", config_value(conf1, "username"), 20, "User Name")
    << "<label for=\"httpPassword\">Password</label> <input type=\"password\" name=\"httpPassword\" id=\"httpPassword\" "
       "size=\"20\" value=\"\" autocomplete=\"new-password\" placeholder=\"unchanged\">\n"
    << "<input type=\"button\" name=\"coname\" id=\"coname\" value=\"Save\" onclick=\"setrecvHttpAuth()\">\n"
    << text_field("httpTimeout", config_value(conf, "timeout"), 5, "Post Interval (seconds)")
    << "<input type=\"button\" id=\"btn_recv_time\" value=\"Save\" onclick=\"setrecvHttptime()\">\n</section>\n";
}

// The page shows one slave, picked by the first argument; a number outside 1 to 4 prints nothing.
// The slave's line in lb_conf is read by word position: 0 the name, 1 the state, 2 the user name,
// 4 the IP address, 5 the port. Word 3 is passed over and the password box is sent empty.
void lb_slave_config(Page& p, const Args& a) {
  int slave = to_int(arg(a, 0));
  if (slave < 1 || slave > 4) return;
  std::string wanted = "slave" + std::to_string(slave);
  std::vector<std::string_view> w;
  // The views in w point into this string, so it has to stay alive and unchanged until the form is
  // printed.
  std::string bytes = read_file("/var/config/lb_conf").value_or("");
  auto lines = split_lines(bytes);
  // The master switch, for the page's own form: the first line's role and state.
  auto first = lines.empty() ? std::vector<std::string_view>{} : words(lines.front());
  // Here the state must be the second word and match exactly; an empty file or a one-word first
  // line gives "disable".
  p << hidden("lbmaster_state", first.size() >= 2 && first[0] == "master" && first[1] == "enable" ? "enable" : "disable");
  for (std::string_view line : lines) {
    auto lw = words(line);
    // The whole first word is compared and the loop runs on after a match, so the last of several
    // lines for the same slave wins.
    if (!lw.empty() && lw[0] == wanted) w = lw;
  }
  // Words beyond the end of the line read as empty. A slave without a line therefore gets an
  // unchecked box and blank fields instead of an out-of-range access.
  auto at = [&](size_t i) { return i < w.size() ? w[i] : std::string_view(); };
  p << "<section class=\"panel\" id=\"slave_config\">\n<h2>Slave Configuration</h2>\n<nav class=\"tabs\" aria-label=\"Slaves\">\n";
  for (int s = 1; s <= 4; ++s)
    p << "<a id=\"slave_tab" << s << "\" href=\"lbdetails.html?" << sid(p) << "&amp;" << s << "\""
      << (s == slave ? " class=\"test\" aria-current=\"page\"" : "") << ">Slave" << s << "</a>\n";
  // A stored user name of "none" stands for no name and is shown as an empty field.
  p << "</nav>\n" << hidden("slave", std::to_string(slave))
    << "<label><input type=\"checkbox\" name=\"slavestat\" id=\"slavestat\"" << checked_if(at(1) == "enable") << "> Enable</label>\n"
    << text_field("username", at(2) == "none" ? "" : at(2), 20, "User Name")
    << "<label for=\"password\">Password</label> <input type=\"password\" name=\"password\" id=\"password\" size=\"20\" "
       "value=\"\" autocomplete=\"new-password\" placeholder=\"unchanged\">\n"
    << text_field("ipaddress", at(4), 16, "IP Address") << text_field("port", at(5), 5, "TCP API Port")
    << "<input type=\"button\" id=\"btn_save_slave\" value=\"Save\" onclick=\"saveform(this.form)\">\n</section>\n";
}

// Writes script assignments, not HTML, hence js() for the values. The counter n runs on through
// both files so the array has no holes: two interface lines and one slave line fill indexes 0, 1
// and 2.
void existing_ips(Page& p, const Args&) {
  int n = 0;
  // Named rather than passed straight to split_lines, because a temporary would be gone before the
  // loop reads its lines.
  const std::string interfaces = read_file("/var/config/interface").value_or("");
  for (std::string_view line : split_lines(interfaces)) {
    auto w = words(line);
    // The address is the second word; lines whose first word starts with "#" are comments and use
    // up no index.
    if (w.size() >= 2 && !w[0].starts_with("#")) p << "existing_ips[" << n++ << "]=\"" << js(w[1]) << "\";\n";
  }
  const std::string slaves = read_file("/var/config/lb_conf").value_or("");
  for (std::string_view line : split_lines(slaves)) {
    auto w = words(line);
    // The address is word 4, as in lb_slave_config, so at least five words are needed. The prefix
    // test takes in the slaves and leaves out the master line.
    if (w.size() >= 5 && w[0].starts_with("slave")) p << "existing_ips[" << n++ << "]=\"" << js(w[4]) << "\";\n";
  }
}

// Modems count from 1 in the argument and on the page but from 0 in the configuration. Modem 2
// reads mdm1_initstrings and the keys auth1 and dialout-port1. A number the unit does not have
// prints nothing.
void get_cellModem(Page& p, const Args& a) {
  int modem = to_int(arg(a, 0));
  if (modem < 1 || modem > p.unit.modems) return;
  std::string k = std::to_string(modem - 1);
  std::string file = "/var/config/mdm" + k + "_initstrings";
  auto v = [&](const char* key) { return config_value(file.c_str(), key); };
  std::string auth = config_value("/var/config/admin_dialout_auth", ("auth" + k).c_str());
  // The defaults differ: the modem counts as enabled unless its status is "disable", whereas the
  // TCP connection counts as disabled unless its entry is "enable".
  p << "<h1 class=\"title\">Network Setup &gt;&gt; Cellular Modem</h1>\n" << hidden("modem", std::to_string(modem))
    << "<label><input type=\"checkbox\" name=\"mstat\" id=\"mstat\"" << checked_if(v("status") != "disable")
    << "> Enable Modem</label>\n"
    << text_field("SimInitString1", v("initstring1"), 30, "Init String 1")
    << text_field("SimInitString2", v("initstring2"), 30, "Init String 2")
    << text_field("SimInitString3", v("initstring3"), 30, "Init String 3")
    << text_field("SimInitString4", v("signal_strength_cmd"), 30, "Command")
    << text_field("SimInitString5", v("sim_number"), 20, "SIM Number")
    << "<fieldset><legend>TCP Connection</legend><label><input type=\"radio\" name=\"telnetdial\" id=\"telnetdial_on\" value=\"enable\""
    << checked_if(auth == "enable") << "> Enable</label> <label><input type=\"radio\" name=\"telnetdial\" id=\"telnetdial_off\" value=\"disable\""
    << checked_if(auth != "enable") << "> Disable</label></fieldset>\n"
    << text_field("telnetport", config_value("/var/config/admin_access_ports", ("dialout-port" + k).c_str()), 5, "Port");
}

// Reads no configuration. The modem number has been through to_int and the range check, so it is a
// plain integer when it goes unescaped into the onclick call.
void get_adminModem(Page& p, const Args& a) {
  int modem = to_int(arg(a, 0));
  if (modem < 1 || modem > p.unit.modems) return;
  p << hidden("modem", std::to_string(modem)) << "<section class=\"panel\" id=\"reset_modem\">\n<h2>Reset Modem</h2>\n"
    << "<input type=\"button\" id=\"btn_reset_modem\" value=\"Reset\" onclick=\"resetModem('" << modem << "')\">\n</section>\n"
    << "<section class=\"panel\" id=\"cancel_jobs\">\n<h2>Cancel Jobs</h2>\n<label for=\"jobprio\">Priority</label> "
       "<select name=\"jobprio\" id=\"jobprio\"><option value=\"0\">All</option><option value=\"1\">Low</option>"
       "<option value=\"2\">Normal</option><option value=\"3\">High</option></select>\n"
       "<input type=\"button\" id=\"btn_cancel_jobs\" value=\"Cancel Jobs\" onclick=\"cancelJobs()\">\n</section>\n";
}

}  // namespace pagegen
