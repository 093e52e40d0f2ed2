// Client of the modem simulator's control socket, for tests and the demo.
// Each call opens one connection, sends one request line and reads the
// answer (see README.md for the protocol). Calls never throw; a request that
// fails (no simulator, a refused request) returns false or an empty result
// and leaves the reason in last_error().
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace smsgw::modemsim {

// Encodings of incoming messages.
enum class Encoding { seven_bit, eight_bit, ucs2 };

// How an incoming message reaches the host.
enum class Delivery {
  direct,  // +CMT: (or stored, when AT+CNMI asks for storage)
  stored,  // stored and announced with +CMTI:
  quiet,   // stored without an announcement
};

// Optional details of an incoming message.
struct Arrival {
  std::string timestamp;   // "yy/mm/dd,hh:mm:ss+zz"; empty = now in UTC
  std::string sca;         // service centre; empty = the profile's
  int dcs = -1;            // -1 = 0, 4 or 8 by encoding
  bool next_answer = false;  // put the line inside the next answer
};

// One text sent through a modem (AT+CMGS), as the modem received it.
struct SentMessage {
  std::string to;        // destination as written in AT+CMGS, quotes removed
  int dcs = 0;           // data coding scheme from AT+CSMP
  std::string encoding;  // "7bit", "8bit" or "ucs2"
  std::string cscs;      // character set in force, e.g. "PCCP437"
  int mr = 0;            // message reference answered
  std::string text;      // bytes between the prompt and Ctrl-Z
  std::string result;    // "OK", or the error answered ("+CMS ERROR: 500")
};

// One read or one write on a modem's pty.
struct TranscriptChunk {
  bool from_host = false;  // true: the host wrote it; false: the modem did
  std::string bytes;
};

// A stored message as the modem holds it.
struct StoredMessage {
  int index = 0;
  std::string stat;  // "unread" or "read"
  std::string encoding;
  std::string from;
  std::string text;
};

// The answer to one request: ok, and the report lines after the first.
struct Reply {
  bool ok = false;
  std::string first_line;          // "OK ..." or "ERROR ..."
  std::vector<std::string> lines;  // the report lines
};

class Client {
 public:
  // control_path is an appliance path; $SMSGW_ROOT is put in front.
  explicit Client(std::string control_path = "/var/run/modemsim.ctl");

  // Sends one raw request line (without its LF). Nothing when the socket
  // cannot be reached or the answer is cut short.
  std::optional<Reply> request(std::string_view line);

  bool ping();
  // Polls ping() until it answers or the bound passes (real time).
  bool wait_ready(std::chrono::milliseconds bound = std::chrono::seconds(20));

  // The key=value fields of the status line, e.g. status(0)["sim"] == "in".
  std::optional<std::vector<std::pair<std::string, std::string>>> status(int modem);
  // One field of the status line; empty when absent.
  std::string status_field(int modem, std::string_view key);

  // Returns the storage index for stored/quiet messages (0 for direct).
  std::optional<int> deliver(int modem, Delivery how, Encoding encoding, std::string_view sender,
                             std::string_view text, const Arrival& details = {});
  bool inject(int modem, std::string_view bytes, bool next_answer = false);
  bool remove_sim(int modem);
  bool insert_sim(int modem);
  bool silent(int modem, bool on);
  bool fail_next(int modem, int count, std::string_view answer = "ERROR");
  // count < 0 means always; count 0 turns the rule off.
  bool fail_command(int modem, std::string_view prefix, int count,
                    std::string_view answer = "ERROR");
  bool refuse(int modem, std::string_view number, int cms_code = 500);
  bool accept(int modem, std::string_view number);
  bool split(int modem, int bytes, int gap_ms = 1500);
  bool delay(int modem, int ms);
  bool signal(int modem, int rssi, int ber = 0);
  bool profile(int modem, std::string_view name);
  // The modem's own number on the simulated network ("" forgets it).
  bool set_number(int modem, std::string_view msisdn);
  // The stamp of messages that arrive without one ("" for the clock).
  bool set_stamp(int modem, std::string_view stamp);
  bool power_cycle(int modem);
  bool clear(int modem);

  // The texts that went out (result OK), oldest first.
  std::vector<SentMessage> sent(int modem);
  // Every text handed over with Ctrl-Z, sent or refused, oldest first.
  std::vector<SentMessage> attempts(int modem);
  std::vector<TranscriptChunk> transcript(int modem);
  std::vector<StoredMessage> stored(int modem);

  // All bytes the host wrote, or all bytes the modem wrote, joined.
  std::string host_bytes(int modem);
  std::string modem_bytes(int modem);

  const std::string& last_error() const { return last_error_; }

 private:
  bool simple(const std::string& line);
  std::vector<SentMessage> sent_report(const char* what, int modem);

  std::string control_path_;
  std::string last_error_;
};

// Escaping used on the control socket: \\ \r \n \t \xHH.
std::string escape_bytes(std::string_view bytes);
// The inverse; nothing for a bad escape.
std::optional<std::string> unescape_bytes(std::string_view text);

}  // namespace smsgw::modemsim
