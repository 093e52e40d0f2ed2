// Formatting and writing of the activity-log lines.
#include "common-quillon/activity_log.h"

#include <cstring>

#include "common-quillon/syslog_sink.h"

namespace smsgw {

// Builds each log line as a string and hands it to the log at LOG_INFO. Ordinary lines go out
// under whatever identity is open, while the per-modem form closes that identity, opens another
// for one line and then restores the caller's. A null number, action, tag, text or direction drops
// the line.
std::string modem_log_identity(int modem_index) {
  if (modem_index <= 0) return "modem";
  return "modemd" + std::to_string(modem_index) + "-modem";
}

std::string format_activity_line(std::string_view number, std::string_view action,
                                 std::string_view tag, std::string_view text) {
  std::string line;
  // The fixed pieces take 3 + 4 + 11 = 18 characters, so 20 extra bytes hold the whole line
  // without growing it.
  line.reserve(tag.size() + action.size() + number.size() + text.size() + 20);
  line.append(tag).append(": [").append(action).append("] : ").append(number);
  line.append(" : [MSG] : ").append(text);
  return line;
}

std::string format_live_line(std::string_view text, std::string_view direction) {
  std::string line = "livelog: [";
  line.append(direction).append("] : ").append(text);
  return line;
}

}  // namespace smsgw

void activity_log(const char* number, const char* action, const char* tag, char* text) {
  if (!number || !action || !tag || !text) return;
  if (std::strcmp(action, "RECV FROM") == 0) {
    // The cut stays in the caller's buffer: "hi\r\nOK\r\n" is logged as "hi" and is "hi"
    // afterwards.
    if (char* tail = std::strstr(text, "\r\nOK")) *tail = '\0';
  }
  smsgw::log_write(LOG_INFO, smsgw::format_activity_line(number, action, tag, text));
}

void live_log(const char* text, const char* direction) {
  if (!text || !direction) return;
  smsgw::log_write(LOG_INFO, smsgw::format_live_line(text, direction));
}

void activity_log_for_modem(int modem_index, const char* number, const char* action,
                            const char* tag, const char* text, const char* own_identity,
                            int own_facility) {
  if (!number || !action || !tag || !text) return;
  smsgw::log_close();
  smsgw::log_open(smsgw::modem_log_identity(modem_index), LOG_LOCAL0);
  smsgw::log_write(LOG_INFO, smsgw::format_activity_line(number, action, tag, text));
  smsgw::log_close();
  // With a null own_identity the log is left closed after the line.
  if (own_identity) smsgw::log_open(own_identity, own_facility);
}
