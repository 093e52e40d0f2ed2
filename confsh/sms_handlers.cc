// Handlers of the SMS settings: the modems' character set and init
// strings, long-SMS spanning, the per-modem values that msgcore sends, and
// the single values of the SMS pages.
#include <array>

#include "confsh/buildrun.h"
#include "confsh/cli_file_functions.h"
#include "confsh/handler_support.h"
#include "confsh/handlers.h"
#include "confsh/notifications.h"
#include "common-quillon/parsing.h"
#include "common-quillon/process_runner.h"
#include "confsh/value_checks.h"

namespace confsh {

namespace {

// Answers gets and sets of SMS settings, kept partly in api.conf, partly in one init-string file
// per modem and partly in small files of their own. The two character sets run through one handler
// driven by a table that names each set's rival. Sets check their words before writing, and the
// handlers that answer in lower case record their own commands.
constexpr const char* kApiConf = "/var/config/api.conf";

// One character set of the modems and the settings that go with it.
struct CharacterSet {
  const char* status_key;
  const char* asdefault_key;
  // The other_ keys belong to the rival character set. They are read to refuse a conflict and are
  // not written through this entry.
  const char* other_status_key;
  const char* other_asdefault_key;
  const char* initstringx;
  const char* initstringy;
  const char* status_refused;
  const char* asdefault_refused;
};

const CharacterSet kExtendedAscii = {
    "extendedAscii-status", "extascii-asdefault", "unicode-status", "unicode-asdefault",
    "AT+CSMP=1,167,0,4", "AT+CSCS=\"GSM\"",
    "ERROR:Disable Unicode to enable Extended ASCII (Both cannot be enabled).",
    "ERROR:Disable Unicode Configuration as a Factory Default (Both cannot be enabled)."};

const CharacterSet kUnicode = {
    "unicode-status", "unicode-asdefault", "extendedAscii-status", "extascii-asdefault",
    "AT+CSMP=1,167,0,8", "AT+CSCS=\"HEX\"",
    "ERROR:Disable Extended ASCII to enable Unicode (Both cannot be enabled).",
    "ERROR:Disable Extended ASCII Configuration as a Factory Default (Both cannot be enabled)."};

constexpr const char* kPlainInitX = "AT+CSMP=1,167,0,0";
constexpr const char* kPlainInitY = "AT+CSCS=\"PCCP437\"";

// Writes the character-set init strings into every modem's file.
bool write_charset_initstrings(const char* x, const char* y) {
  bool ok = true;
  for (int i = 0; i < get_modem_count(); ++i) {
    // The write stands before "&& ok" so that it still runs after an earlier failure; the other
    // order would skip the remaining modems.
    ok = write_kv(initstrings_path(i), "initstringx", x) && ok;
    ok = write_kv(initstrings_path(i), "initstringy", y) && ok;
  }
  return ok;
}

void reset_every_modem() {
  // Modem commands number the modems from 1, while initstrings_path counts from 0.
  for (int m = 1; m <= get_modem_count(); ++m) send_modem_command(m, kResetModemCommand);
}

// get: missing key written as "disable" and answered empty.
std::string get_enable_key(const char* key) {
  auto v = read_kv(kApiConf, key);
  if (!v) {
    write_kv(kApiConf, key, "disable");
    return "";
  }
  return checked_if_enabled(v);
}

std::string character_set_handler(const CharacterSet& cs, const Words& w) {
  const std::string& item = word(w, 3);
  const std::string& value = word(w, 4);
  if (verb_is(w, "get")) {
    if (item == "status") return get_enable_key(cs.status_key);
    if (item == "asdefault") return get_enable_key(cs.asdefault_key);
    return kSuccess;
  }
  if (!verb_is(w, "set")) return kSuccess;
  if (item == "status") {
    if (w.size() < 5 || !is_plain_value(value)) return kError;
    if (value == "enable") {
      // The rival's status is checked only when enabling, so turning a set off cannot be refused
      // for a conflict.
      if (read_kv(kApiConf, cs.other_status_key) == std::optional<std::string>("enable"))
        return cs.status_refused;
      if (!write_charset_initstrings(cs.initstringx, cs.initstringy)) return kError;
    } else if (!write_charset_initstrings(kPlainInitX, kPlainInitY)) {
      return kError;
    }
    // The status is written only after all the init strings, so a failure among them leaves the
    // old status in place. The modems are reset last, once both are stored.
    if (!write_kv(kApiConf, cs.status_key, value)) return kError;
    reset_every_modem();
    return kSuccess;
  }
  if (item == "asdefault") {
    if (w.size() < 5 || !is_plain_value(value)) return kError;
    if (read_kv(kApiConf, cs.other_asdefault_key) == std::optional<std::string>("enable"))
      return cs.asdefault_refused;
    return write_kv(kApiConf, cs.asdefault_key, value) ? kSuccess : kError;
  }
  return kSuccess;
}

// A whole-value file of one word (no newline); get answers its first line
// of at most 19 characters.
std::string whole_value(const Words& w, size_t value_word, const char* path) {
  // value_word is the index of the value, and so also the word count of a get: with 3, a set has
  // exactly four words and a get exactly three.
  if (verb_is(w, "set") && w.size() == value_word + 1) {
    if (!is_plain_value(w[value_word])) return kError;
    return write_whole_file(path, w[value_word]) ? kSuccess : kError;
  }
  if (verb_is(w, "get") && w.size() == value_word) return read_first_line(path, 19).value_or(kError);
  return kError;
}

// A key/value setting with set (words: 3) and get (words: 2).
std::string single_key(const Words& w, const char* path, const char* key) {
  if (verb_is(w, "set") && w.size() == 3) {
    if (!is_plain_value(w[2])) return kError;
    return write_kv(path, key, w[2]) ? kSuccess : kError;
  }
  // Unlike get_enable_key, a missing key is answered empty without being written.
  if (verb_is(w, "get") && w.size() == 2) return read_kv(path, key).value_or("");
  return kError;
}

}  // namespace

std::string sms_settings_ascii(Context&, const Words& w) { return character_set_handler(kExtendedAscii, w); }
std::string sms_settings_unicode(Context&, const Words& w) { return character_set_handler(kUnicode, w); }

std::string pppdbk_modem_initstrings_handler(Context&, const Words& w) {
  if (!verb_is(w, "set")) return kSuccess;
  if (w.size() != 9) return kError;
  auto m = modem_number(w[3]);
  if (!m) return kError;
  // All five words are checked before the first write, so one bad word changes nothing. A write
  // that fails later leaves the earlier strings changed.
  for (size_t i = 4; i <= 8; ++i)
    if (!is_plain_value(w[i])) return kError;
  // The command's modem 1 is file index 0.
  std::string path = initstrings_path(*m - 1);
  // Words 4 to 8 become initstring1 to initstring5.
  for (size_t i = 4; i <= 8; ++i)
    if (!write_kv(path, "initstring" + std::to_string(i - 3), null_to_empty(w[i]))) return kError;
  return kSuccess;
}

std::string pppdbk_sigstrength_cmd_handler(Context&, const Words& w) {
  if (!verb_is(w, "set")) return kSuccess;
  if (w.size() != 5) return kError;
  // Word 2 is used below as the key itself, so this test also limits which keys can be written.
  // Other names are answered with success and ignored.
  if (w[2] != "signal_strength_cmd" && w[2] != "sim_number") return kSuccess;
  auto m = modem_number(w[3]);
  if (!m || !is_plain_value(w[4])) return kError;
  return write_kv(initstrings_path(*m - 1), w[2], null_to_empty(w[4])) ? kSuccess : kError;
}

std::string spanned_sms_handler(Context&, const Words& w) {
  if (verb_is(w, "get") && w.size() >= 2) return read_kv(kApiConf, "spanned-sms").value_or("error");
  if (verb_is(w, "set") && w.size() >= 3) {
    auto parts = decimal_value(w[2]);
    // A value of "5" is stored, while "6" answers "error" and leaves the key as it was.
    if (!parts || *parts > 5) return "error";
    if (!write_kv(kApiConf, "spanned-sms", w[2])) return "error";
    // serve_request records only replies of "SUCCESS", so this lower-case reply needs its own
    // record.
    record_command(2, {"set", "spanned-sms", w[2]});
    return "success";
  }
  return "error";
}

std::string modem_cmd_handler(Context&, const Words& w) {
  if (w.size() < 4 || !verb_is(w, "set")) return "error";
  auto m = modem_number(w[2]);
  if (!m || (w[1] != "signal_strength_cmd" && w[1] != "cell_modem_status")) return "error";
  if (!is_plain_value(w[3])) return "error";
  // The command word cell_modem_status is stored under the shorter key "status".
  const std::string key = w[1] == "signal_strength_cmd" ? "signal_strength_cmd" : "status";
  const std::string line = key + "=" + null_to_empty(w[3]);
  const std::string path = initstrings_path(*m - 1);
  auto old = read_whole_file(path);
  // A file that cannot be read is started anew with this one line.
  if (!old) return write_whole_file(path, line + "\n") ? "success" : "error";
  std::vector<std::string> lines = split_lines(*old);
  bool replaced = false;
  for (auto& l : lines)
    if (l.compare(0, key.size() + 1, key + "=") == 0) {
      l = line;
      replaced = true;
    }
  // Lines with other keys keep their place, and a new key goes to the end.
  if (!replaced) lines.push_back(line);
  // The new text goes through a temporary file rather than being written straight into the modem's
  // file.
  if (!replace_file_via("/var/tmp/temp_sig_strength", path, join_lines(lines))) return "error";
  record_command(3, {"set", w[1], w[2], w[3]});
  return "success";
}

std::string modem_no_handler(Context&, const Words& w) {
  if (word(w, 2) != "modemval") return kError;
  return whole_value(w, 3, "/var/run/modem_log");
}

std::string date_format_handler(Context&, const Words& w) {
  // Only word 1 is checked; word 2 is not looked at, and the value is word 3.
  if (word(w, 1) != "dateformat") return kError;
  return whole_value(w, 3, "/var/config/date_format");
}

std::string reregister_timeout_handler(Context&, const Words& w) {
  constexpr const char* kPath = "/var/config/reregister.conf";
  if (verb_is(w, "get") && w.size() == 2) return read_kv(kPath, "reregister_timeout").value_or("");
  if (!verb_is(w, "set") || w.size() != 3) return kError;
  auto minutes = decimal_value(w[2]);
  if (!minutes) return kError;
  // The value is stored before the old process is killed, so the one started next finds the new
  // timeout. A timeout of 0 kills the process and starts none.
  if (write_kv(kPath, "reregister_timeout", w[2])) {
    smsgw::run_program({"killall", "auto_reregister"});
    if (*minutes != 0) smsgw::start_program({"/sbin/auto_reregister"});
  }
  return kSuccess;
}

std::string mung_iplus_handler(Context&, const Words& w) {
  return single_key(w, "/var/config/mung.conf", "mung_incoming_sms_plus");
}

std::string mung_oplus_handler(Context&, const Words& w) {
  return single_key(w, "/var/config/mung.conf", "mung_outgoing_sms_plus");
}

}  // namespace confsh
