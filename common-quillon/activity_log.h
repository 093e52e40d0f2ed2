// The user-visible activity logs: lines with a tag ("sentlog", "recvlog",
// "faillog", "livelog", ...) handed to the system log under the identity of
// the modem or service, which the system logger files into /var/log.
//
// Identities: "modem" for modem 0, "modemd%d-modem" for modems 1..7, all on
// LOCAL0; "recvapi" (USER) for the forwarder; "lb" (LOCAL0) for spreadd.
#pragma once

#include <string>
#include <string_view>

namespace smsgw {

// "modem" for index 0, "modemd<index>-modem" for 1..7.
std::string modem_log_identity(int modem_index);

// "%s: [%s] : %s : [MSG] : %s" with tag, action, number and text.
std::string format_activity_line(std::string_view number, std::string_view action,
                                 std::string_view tag, std::string_view text);

// "livelog: [%s] : %s" with direction and text.
std::string format_live_line(std::string_view text, std::string_view direction);

}  // namespace smsgw

// Writes an activity line at INFO under the identity opened last. For the
// action "RECV FROM" the text is first cut at the first CR LF followed by
// "OK" (in place, as the driver's read buffer is logged).
void activity_log(const char* number, const char* action, const char* tag, char* text);

// Writes "livelog: [direction] : text" at INFO; the text as it is.
void live_log(const char* text, const char* direction);

// msgcore's form: writes one tagged line under modem_log_identity(index) by
// opening the log with it for that line and closing it again; the daemon's
// own identity is reopened afterwards.
void activity_log_for_modem(int modem_index, const char* number, const char* action,
                            const char* tag, const char* text, const char* own_identity,
                            int own_facility);
