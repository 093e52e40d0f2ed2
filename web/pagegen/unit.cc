// The unit record and the session of a page request.
#include "web/pagegen/unit.h"

#include <array>
#include <cstdlib>

#include "cm/cli_common_api.h"
#include "common-quillon/parsing.h"
#include "web/pagegen/files.h"

namespace pagegen {

namespace {

struct UnitRow {
  const char* model;
  const char* display_name;
  int lan_ports, wan_ports, cellular, wireless;
};

// The units of this family; other models are classified by their name.
constexpr std::array<UnitRow, 3> kUnits = {{
    {"MX-1GSM", "SMS Gateway 1", 1, 1, 1, 0},
    {"MX-4GSM", "SMS Gateway 4", 1, 1, 1, 0},
    {"MX-8GSM", "SMS Gateway 8", 1, 1, 1, 0},
}};

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// A session id: 1 to 10 digits that fit an int (ids run up to 2^31 - 1).
bool all_digits(std::string_view text) {
  if (text.empty() || text.size() > 10) return false;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return v <= 2147483647LL;
}

}  // namespace

Unit classify_model(std::string_view model) {
  Unit u;
  u.model = std::string(model);
  u.modems = model.starts_with("MX-8GSM") ? 8 : model.starts_with("MX-4GSM") ? 4 : 1;
  for (const UnitRow& row : kUnits) {
    if (model == row.model) {
      u.display_name = row.display_name;
      u.lan_ports = row.lan_ports;
      u.wan_ports = row.wan_ports;
      u.cellular = row.cellular;
      u.wireless = row.wireless;
      return u;
    }
  }
  if (has(model, "-W2")) u.lan_ports = u.wan_ports = 2;
  else if (has(model, "-W1")) u.lan_ports = u.wan_ports = 1;
  u.cellular = has(model, "-AM") ? 1 : has(model, "-CM") ? 2 : 0;
  u.wireless = has(model, "-WF") ? 1 : has(model, "-MM") ? 2 : 0;
  return u;
}

Unit read_unit() {
  char buf[64] = {0};
  std::string model = detect_model_no(buf, sizeof buf) ? buf : "";
  while (!model.empty() && (model.back() == '\n' || model.back() == '\r')) model.pop_back();
  Unit u = classify_model(model);
  // The flag only matters on a wireless unit.
  if (u.wireless == 1) {
    std::string flag;
    cli_read_key_value("/var/config/wifi_ap_config", "wifi-ind-subnet", flag);
    u.wifi_independent = flag.starts_with("e");
  }
  return u;
}

std::string user_from_session_file(std::string_view bytes) {
  for (std::string_view line : split_lines(bytes)) {
    size_t at = line.find("username=");
    if (at != std::string_view::npos) return std::string(line.substr(at + 9));
  }
  return "";
}

Session read_session() {
  Session s;
  s.user = user_from_session_file(read_file("/var/run/tmp_ses_file").value_or(""));
  s.admin = has(s.user, "admin");
  // The web server's query: the id first, then "&" and the parameters; a
  // redirect may have appended "?<id>" to it.
  const char* query = std::getenv("QUERY_STRING");
  std::string_view first = query ? std::string_view(query) : std::string_view();
  first = first.substr(0, first.find_first_of("&?"));
  std::string id;
  if (all_digits(first))
    id = std::string(first);
  else
    cli_read_key_value("/var/run/user_id", "id", id);
  s.id = all_digits(id) ? std::atoi(id.c_str()) : 0;
  return s;
}

}  // namespace pagegen
