// How the simulated modems write what they send: the framing of answers
// and unsolicited lines, the headers of received messages, and the
// terminal character sets. Pure functions over the modem's settings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/modemsim/profiles.h"
#include "platform/modemsim/sms_store.h"

namespace smsgw::modemsim {

// "\r\n" + line + "\r\n": an unsolicited line, or one information line.
std::string framed(std::string_view line);

// An answer: the information lines (one frame around all of them, lines
// joined by CR LF), the unsolicited output that turned up inside it (bytes
// as they are, already framed), then the final result (framed).
std::string answer_bytes(const std::vector<std::string>& info, std::string_view inside,
                         std::string_view final_result);

// The text of a message as the character set carries it: bytes as they are
// for PCCP437, GSM, IRA, 8859-1; two hex digits a byte for HEX; four for
// UCS2. A UCS-2 message (dcs 8) is kept in its hex form whatever the set.
std::string render_text(std::string_view text, int dcs, std::string_view cscs);
// The inverse, for a text the host wrote: the bytes of a 7-bit or 8-bit
// text (hex digits decoded for HEX and UCS2; a bad digit pair becomes "?"),
// the hex digits of a UCS-2 text unchanged.
std::string stored_text(std::string_view written, int dcs, std::string_view cscs);

// The number of characters or octets the message holds, for the length field
// and the one-message limit: 7-bit characters, 8-bit octets, UCS-2 octets.
int message_length(std::string_view text, int dcs, std::string_view cscs);
// The one-message limit in the unit of message_length: 160, 140 or 140.
int message_limit(int dcs);

// 145 for "+..." numbers, 129 for other digits, 208 for names.
int type_of_address(std::string_view number);

// The fields from the originator on, as +CMT, +CMGR and +CMGL write them:
// "oa",<alpha>,"scts" and, with details, ,tooa,fo,pid,dcs,"sca",tosca,len
// (+CMGL carries only ,tooa,len). In the UCS2 set the numbers are hex too.
enum class HeaderKind { cmt, cmgr, cmgl };
std::string message_fields(const Sms& sms, const Profile& profile, HeaderKind kind, bool details,
                           std::string_view cscs);

// The whole unsolicited +CMT: announcement with its text.
std::string cmt_bytes(const Sms& sms, const Profile& profile, bool details, std::string_view cscs);

// "REC UNREAD" or "REC READ".
std::string_view stat_text(const Sms& sms);

// The final result for an error of the equipment (+CME ERROR) as AT+CMEE
// asks for it: plain ERROR at 0, the number at 1, the text at 2.
std::string cme_error(int cmee, int code);

// A time stamp "yy/mm/dd,hh:mm:ss" of the current UTC time and the zone.
std::string current_timestamp(std::string_view zone);

// Whether the character set is one the modems know.
bool known_charset(std::string_view cscs);

}  // namespace smsgw::modemsim
