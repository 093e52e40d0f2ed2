// The load balancer's traffic log: lines tagged "lblog" under the identity
// "lb" (LOCAL0, INFO), which the system logger files into
// /var/log/spreadd_live.log. Each entry is "lblog: <heading>: \n<text>";
// a text longer than 900 characters goes in pieces of 900, each under the
// same heading, with a pause of one second after each piece.
//
//   | Event          | Heading                        | Text                  |
//   |----------------|--------------------------------|-----------------------|
//   | request sent   | "Tessaline iRelay to Slave(A)" | the request, without  |
//   |                |                                | the password's value  |
//   | reply received | "Slave(A) to Tessaline iRelay" | the reply             |
//   | failure        | "ERROR(A)"                     | "Failed to Connect",  |
//   |                |                                | "Failed to Send",     |
//   |                |                                | "Failed to Receive"   |
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace spreadd {

inline constexpr size_t kLogPieceLength = 900;

std::string request_heading(std::string_view address);
std::string reply_heading(std::string_view address);
std::string error_heading(std::string_view address);

// The entries of one logged text (one per 900-character piece).
std::vector<std::string> lblog_entries(std::string_view heading, std::string_view text);

// Writes the entries at INFO, pausing one (scaled) second after each piece
// of a text that needed more than one.
void lblog(std::string_view heading, std::string_view text);

// "debug: <text>" at DEBUG, the balancer's diagnostics.
void lb_debug(std::string_view text);

}  // namespace spreadd
