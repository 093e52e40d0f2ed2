// Answer framing, message headers and character sets.
#include "platform/modemsim/at_format.h"

#include <cstdio>
#include <ctime>

#include "common-quillon/parsing.h"

namespace smsgw::modemsim {

// Builds the byte strings of a modem's answers and announcements, and converts message text
// between its stored and its written form. The data coding scheme and the terminal character set
// together choose the form, so a text has to be rendered and measured with the same pair of
// values. message_fields does so for the headers, and cmt_bytes puts the text behind such a
// header. Apart from current_timestamp, which reads the clock, results depend on the arguments
// alone.
std::string framed(std::string_view line) { return "\r\n" + std::string(line) + "\r\n"; }

std::string answer_bytes(const std::vector<std::string>& info, std::string_view inside,
                         std::string_view final_result) {
  // With the lines "a" and "b" and the result "OK" this gives CR LF a CR LF b CR LF, then CR LF OK
  // CR LF. An empty final result adds no frame, so the answer stays open.
  std::string out;
  if (!info.empty()) {
    std::string joined;
    for (size_t i = 0; i < info.size(); ++i) joined += (i ? "\r\n" : "") + info[i];
    out += framed(joined);
  }
  out += inside;
  if (!final_result.empty()) out += framed(final_result);
  return out;
}

// With wide set, each byte becomes a four-digit unit with a zero upper half: "A" gives "0041"
// instead of "41".
static std::string hex_of(std::string_view bytes, bool wide) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (wide) out += "00";
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Bits 2 and 3 select the alphabet and the other bits are ignored, so 24 counts as UCS-2 just as 8
// does.
static bool is_ucs2(int dcs) { return (dcs & 0x0C) == 0x08; }
static bool is_8bit(int dcs) { return (dcs & 0x0C) == 0x04; }

std::string render_text(std::string_view text, int dcs, std::string_view cscs) {
  if (is_ucs2(dcs)) return std::string(text);
  if (cscs == "HEX") return hex_of(text, false);
  if (cscs == "UCS2") return hex_of(text, true);
  return std::string(text);
}

std::string stored_text(std::string_view written, int dcs, std::string_view cscs) {
  if (is_ucs2(dcs) || (cscs != "HEX" && cscs != "UCS2")) return std::string(written);
  // A UCS2 unit has four digits, of which the last two are decoded: "0041" gives "A". An
  // incomplete unit at the end is dropped by the loop condition.
  size_t step = cscs == "UCS2" ? 4 : 2;
  std::string out;
  for (size_t i = 0; i + step <= written.size(); i += step) {
    int hi = hex_digit_value(written[i + step - 2]), lo = hex_digit_value(written[i + step - 1]);
    out += hi < 0 || lo < 0 ? '?' : static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// Expects the written form, not the stored one. A UCS-2 text "00410042" has 8 digits and counts 4
// octets; a 7-bit "A" written as "0041" in the UCS2 set counts 4 / 4 = 1.
int message_length(std::string_view text, int dcs, std::string_view cscs) {
  int n = static_cast<int>(text.size());
  if (is_ucs2(dcs)) return n / 2;
  if (cscs == "HEX") return n / 2;
  if (cscs == "UCS2") return n / 4;
  return n;
}

int message_limit(int dcs) { return is_ucs2(dcs) || is_8bit(dcs) ? 140 : 160; }

int type_of_address(std::string_view number) {
  if (!number.empty() && number.front() == '+') return 145;
  for (char c : number)
    if (c < '0' || c > '9') return 208;
  return 129;
}

std::string_view stat_text(const Sms& sms) { return sms.read ? "REC READ" : "REC UNREAD"; }

std::string message_fields(const Sms& sms, const Profile& profile, HeaderKind kind, bool details,
                           std::string_view cscs) {
  // In the UCS2 set the numbers too travel as hex, as the text does.
  std::string oa = cscs == "UCS2" ? hex_of(sms.oa, true) : sms.oa;
  std::string sca = cscs == "UCS2" ? hex_of(sms.sca, true) : sms.sca;
  std::string out = "\"" + oa + "\",";
  switch (profile.alpha) {
    case AlphaField::empty: out += ","; break;
    case AlphaField::quoted: out += "\"\","; break;
    case AlphaField::absent: break;
  }
  out += "\"" + sms.scts + "\"";
  if (!details) return out;
  // The stored text is rendered first because message_length counts written digits: "Hi" becomes
  // "00480069" in the UCS2 set and gives 2.
  int length = message_length(render_text(sms.text, sms.dcs, cscs), sms.dcs, cscs);
  out += "," + std::to_string(type_of_address(sms.oa));
  if (kind == HeaderKind::cmgl) return out + "," + std::to_string(length);
  out += ",4,0," + std::to_string(sms.dcs) + ",\"" + sca + "\"," +
         std::to_string(type_of_address(sms.sca)) + "," + std::to_string(length);
  return out;
}

std::string cmt_bytes(const Sms& sms, const Profile& profile, bool details, std::string_view cscs) {
  return "\r\n+CMT: " + message_fields(sms, profile, HeaderKind::cmt, details, cscs) + "\r\n" +
         render_text(sms.text, sms.dcs, cscs) + "\r\n";
}

std::string cme_error(int cmee, int code) {
  if (cmee <= 0) return "ERROR";
  if (cmee >= 2) {
    switch (code) {
      case 3: return "+CME ERROR: operation not allowed";
      case 4: return "+CME ERROR: operation not supported";
      case 10: return "+CME ERROR: SIM not inserted";
      default: break;
    }
  }
  // Also reached at level 2 for a code that has no text above, so 500 gives "+CME ERROR: 500".
  return "+CME ERROR: " + std::to_string(code);
}

std::string current_timestamp(std::string_view zone) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  // tm_year counts from 1900 and tm_mon from 0: year 125 is written as 25, month 0 as 01. The zone
  // is appended as text and does not shift the time.
  std::snprintf(text, sizeof text, "%02d/%02d/%02d,%02d:%02d:%02d", tm.tm_year % 100, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text + std::string(zone);
}

bool known_charset(std::string_view cscs) {
  return cscs == "PCCP437" || cscs == "GSM" || cscs == "IRA" || cscs == "8859-1" || cscs == "HEX" ||
         cscs == "UCS2";
}

}  // namespace smsgw::modemsim
