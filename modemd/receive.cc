// Receiving: messages that arrive as "+CMT:" lines, stored messages read
// back with "AT+CMGR" and deleted, and the sweep of all unread stored
// messages. Every message is handed to msgcore as one "SMSG" datagram.
#include <cstdio>
#include <cstdlib>

#include "common-quillon/activity_log.h"
#include "modemd/charset.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/link/msgcore_socket.h"
#include "modemd/dialogue_text.h"
#include "modemd/modem.h"
#include "common-quillon/parsing.h"
#include "modemd/responses.h"

namespace modemd {
namespace {

// The listing area of a sweep; what does not fit is left for the next one.
constexpr size_t kListingArea = 11200;
// Chunks read for one listing at most: far more than a full store gives.
constexpr int kListingChunksMax = 64;

// Restores the busy flag to what it was when the exchange began.
class BusyScope {
 public:
  explicit BusyScope(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
  ~BusyScope() { flag_ = before_; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool& flag_;
  bool before_;
};

}  // namespace

// The low byte of a C integer constant under key in /var/config/mung.conf;
// empty when there is none.
std::string Modem::mung_value(const char* key) const {
  char value[64] = {};
  if (get_config_value("/var/config/mung.conf", key, value, sizeof value) != 0) return {};
  char* end = nullptr;
  long number = std::strtol(value, &end, 0);
  if (end == value) return {};
  return std::string(1, static_cast<char>(number & 0xFF));
}

std::string Modem::read_unsolicited() {
  std::string chunk = port.read_now(599);
  // A message whose lines have not fully arrived is read on rather than cut
  // in two and lost; an unfinished entry longer than any message is garbage
  // and is not waited for.
  for (size_t open = unfinished_entry_length(chunk); open > 0 && open < kEntryArea;
       open = unfinished_entry_length(chunk)) {
    if (port.wait(3) != 1) break;
    std::string more = port.read_now(599);
    if (more.empty()) break;  // nothing came after all, or the port hung up
    chunk += more;
  }
  return chunk;
}

bool Modem::read_new_sms(std::string_view entry, bool from_cmgr) {
  ParsedEntry parsed = parse_message_entry(entry, from_cmgr);
  if (parsed.verdict == EntryVerdict::kNoCentre) {
    smsgw::diagnostic("debug: %s: %s: calling resetmodem(ttyfd:%d) because sca is null\n",
                 "modemd/receive", from_cmgr ? "sendback" : "read_new_sms", port.fd());
    resetmodem();
    return true;
  }
  if (parsed.verdict != EntryVerdict::kMessage) return true;
  IncomingFields& m = parsed.fields;

  if (m.encoding != 2 && charsets.active == 2) m.text = hex_decode(m.text, 280);
  if (!from_cmgr) {
    std::string c = mung_value("mung_incoming_sms_plus");
    if (!c.empty() && c[0] != '+')
      for (char& ch : m.text)
        if (ch == '+') ch = c[0];
  }
  if (from_cmgr ? charsets.own == 0 : m.encoding == 0) m.text = Pcc2Iso(m.text);

  smsgw::link::ReceivedSms sms;
  sms.modem = index;
  sms.sender = m.sender;
  sms.date = m.date;
  sms.time = m.time;
  sms.text = m.text;
  sms.encoding = static_cast<char>('0' + m.encoding);
  std::string datagram = smsgw::link::build_received_sms(sms);
  // The spool comes first: once the message is there, msgcore or inboxd
  // take it from there even when the datagram finds msgcore down or dies
  // unread with it, and the activity line tells of a message that is safe.
  // Without the spool the datagram alone carries it, as before.
  bool kept = peers.keep_received(datagram);
  std::string logged = m.text;
  activity_log(m.sender.c_str(), "RECV FROM", "recvlog", logged.data());
  bool sent = peers.send_msgcore(datagram);
  return kept || sent;
}

bool Modem::sendback(std::string_view text) { return read_new_sms(text, true); }

void Modem::read_new_sms_buffer(std::string_view text) {
  for (std::string_view entry : cmt_entries(text)) {
    ++counters.received;
    read_new_sms(std::string(entry));
  }
}

void Modem::receive_new_sms() {
  port.pause(1);
  std::string chunk = read_unsolicited();
  if (chunk.empty()) {
    if (port.hung_up()) resetmodem();  // reopens the port and waits for the modem
    return;
  }
  std::vector<std::string_view> entries = cmt_entries(chunk);
  for (std::string_view entry : entries) {
    ++counters.received;
    read_new_sms(entry);
  }
  if (!entries.empty()) live(chunk, "RECV");
  if (std::optional<int> value = signal_from_csq_chunk(chunk)) sim.signal = std::to_string(*value);
  live(chunk, "RECV");
  check_sim_status(chunk);
}

void Modem::wait_for_any_CMT(int timeout_seconds) {
  if (port.wait(timeout_seconds) == 1) receive_new_sms();
}

bool Modem::readmsg(int message_index) {
  if (message_index < 0) return false;
  std::string command = "AT+CMGR=" + std::to_string(message_index);
  BusyScope busy(port_use.busy);
  bool written = port.write_line(command);
  live(command, "SEND");
  if (!written) return false;
  port.pause(3);
  std::string answer = read_from_ttyfd(600);
  size_t at = answer.find("+CMGR:");
  if (at != std::string::npos) {
    bool handed_on = sendback(std::string_view(answer).substr(at));
    ++counters.received;
    live(answer, "RECV");
    // A message that is in no safe place yet is not deleted: it stays on
    // the SIM (as read).
    if (!handed_on) return false;
    delete_sms(message_index);
    return true;
  }
  live(answer, "RECV");
  char text[] = "AT+CMGR=<index> failed";
  activity_log(command.c_str(), "FAILED TO", "faillog", text);
  return false;
}

void Modem::handle_cmti(std::string_view text) {
  size_t at = text.find("+CMTI:");
  if (at == std::string_view::npos) return;
  readmsg(cmti_index(text.substr(at)));
}

void Modem::delete_sms(int message_index) {
  std::string command = "AT+CMGD=" + std::to_string(message_index);
  bool written = port.write_line(command);
  live(command, "SEND");
  if (!written) return;
  live(read_from_ttyfd(600), "RECV");
}

void Modem::delete_all_read() {
  bool written = port.write_line("AT+CMGD=1,4");
  live("AT+CMGD=1,4", "SEND");
  if (!written) return;
  port.pause(1);
  live(read_from_ttyfd(300), "RECV");
}

void Modem::process_rec_unread() {
  if (port_use.in_sweep) {  // a reset inside a sweep asks for another one later
    port_use.sweep_deferred = true;
    return;
  }
  BusyScope busy(port_use.busy);
  if (!sim.ready) {
    port_use.sweep_deferred = false;
    return;
  }
  port_use.in_sweep = true;
  std::string area;
  bool cut = false;
  bool complete = false;
  bool written = port.write_line("AT+CMGL=\"REC UNREAD\"");
  live("AT+CMGL=\"REC UNREAD\"", "SEND");
  if (written) {
    port.pause(1);
    // A modem that never ends its listing is given up on like a silent one.
    for (int chunks = 0; chunks < kListingChunksMax; ++chunks) {
      std::optional<std::string> chunk = read_atcmd_response(2048);
      if (!chunk) break;
      size_t tail = area.size() > 8 ? area.size() - 8 : 0;
      size_t room = kListingArea - 1 - area.size();
      if (chunk->size() > room) cut = true;
      area.append(*chunk, 0, std::min(room, chunk->size()));
      live(*chunk, "RECV");
      std::string_view recent = std::string_view(area).substr(tail);
      if (contains(recent, "OK") || contains(recent, "ERROR") || contains(*chunk, "OK") ||
          contains(*chunk, "ERROR")) {
        complete = true;
        break;
      }
    }
  }
  // The rest of a cut listing is fetched by another sweep only when this one
  // took messages out of the store; otherwise the next would list the same.
  bool again = false;
  if (complete) {
    size_t cmt = area.find("+CMT:");
    if (cmt != std::string::npos) read_new_sms_buffer(std::string_view(area).substr(cmt));
    std::vector<int> indexes = cmgl_indexes(area);
    bool all_read = true;
    for (int i : indexes) {
      bool read = readmsg(i);
      all_read = read && all_read;
      again = (read && cut) || again;
    }
    // Deleting everything would also delete what could not be read or did
    // not fit the listing: an unreadable one stays for the next sweep, the
    // rest of a cut listing is fetched by a sweep right after this one.
    if (!indexes.empty() && all_read && !cut) delete_all_read();
  }
  issue_command_to_modem("AT+CNMI=2,2,0,0,0");
  port_use.in_sweep = false;
  port_use.sweep_deferred = again;
}

}  // namespace modemd
