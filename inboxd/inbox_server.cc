// Request handling of inboxd.
#include "inboxd/inbox_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "common-quillon/debug_log.h"
#include "common-quillon/link/forward_file.h"
#include "common-quillon/link/forwarder_socket.h"

#include "common-quillon/appliance_files.h"
#include "common-quillon/datagram.h"
#include "common-quillon/parsing.h"
#include "common-quillon/process_runner.h"
#include "common-quillon/root_path.h"
#include "inboxd/handed_over.h"
#include "stores/listing_file.h"

namespace inboxd {
namespace {

constexpr size_t kMaxStoreDatagram = 8192;
constexpr size_t kMaxRequest = 512;

void complain(const std::string& text) { smsgw::diagnostic("inboxd: %s\n", text.c_str()); }

// A peer that stops reading must not stall the daemon for ever. This is a
// bound on a stalled peer, not a pause of the protocol, so it does not
// shrink with the time scale: a slow reader on a loaded machine still gets
// every chunk.
void bound_send_wait(int fd) {
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::optional<std::string> config_value(const std::string& path, const char* key) {
  char value[256] = {};
  if (get_config_value(path.c_str(), key, value, sizeof value) != 0) return std::nullopt;
  return std::string(value);
}

// "sim_number" of /var/config/mdm<modem_number - 1>_initstrings.
std::optional<std::string> sim_setting(int modem_number) {
  return config_value("/var/config/mdm" + std::to_string(modem_number - 1) + "_initstrings",
                      "sim_number");
}

}  // namespace

void ensure_counts_file() {
  if (smsgw::read_file(kCountsFile)) return;
  if (!smsgw::replace_file(kCountsFile, build_counts_file(ModemCounts{})))
    complain("cannot create /var/run/inbox_count");
}

InboxServer::InboxServer(InboxStore& store) : store_(store) {}

bool InboxServer::bind_sockets(std::string* error) {
  struct {
    smsgw::UniqueFd* fd;
    const char* path;
  } sockets[] = {{&store_socket_, kStoreSocket}, {&page_socket_, kPageSocket},
                 {&recv_socket_, kRecvSocket}};
  for (auto& s : sockets) {
    *s.fd = smsgw::unix_dgram_bind(s.path);
    if (!*s.fd) {
      *error = std::string("cannot bind ") + s.path;
      return false;
    }
    bound_send_wait(s.fd->get());
  }
  auto read_into = [](auto handler, size_t max) {
    return [handler, max](int fd) {
      if (auto d = smsgw::receive_datagram(fd, max)) handler(d->bytes);
    };
  };
  loop_.watch(store_socket_.get(),
              read_into([this](std::string_view d) { on_store(d); }, kMaxStoreDatagram));
  loop_.watch(page_socket_.get(),
              read_into([this](std::string_view d) { on_page_request(d); }, kMaxRequest));
  loop_.watch(recv_socket_.get(),
              read_into([this](std::string_view d) { on_recv_request(d); }, kMaxRequest));
  return true;
}

void InboxServer::apply_forward_config() {
  // Only a stated setting other than "disable" turns forwarding on.
  auto status = config_value(kForwardConfig, "status");
  forwarding_ = status && *status != "disable";
  if (!forwarding_) return;
  watch_forwarder();
  load_handed_over();
}

// An inboxd started again takes over the positions of the forward file its
// predecessor handed out, so that the forwarder's confirmations of it still
// count. Only rows that still wait are taken.
void InboxServer::load_handed_over() {
  auto text = smsgw::read_file(kHandedOverFile);
  if (!text) return;
  auto rowids = parse_handed_over(*text);
  if (!rowids) {
    complain("/var/run/inbox_forward_rows unreadable; its records are offered again");
    return;
  }
  std::vector<int64_t> waiting;
  for (const WaitingRow& r : store_.waiting_rows()) waiting.push_back(r.rowid);
  std::sort(waiting.begin(), waiting.end());
  for (int64_t& rowid : *rowids)
    if (!std::binary_search(waiting.begin(), waiting.end(), rowid)) rowid = kNoRow;
  handed_over_ = std::move(*rowids);
}

void InboxServer::save_handed_over() {
  if (handed_over_.empty()) {
    (void)smsgw::remove_file(kHandedOverFile);
    return;
  }
  if (!smsgw::replace_file(kHandedOverFile, build_handed_over(handed_over_)))
    complain("cannot write /var/run/inbox_forward_rows");
}

void InboxServer::watch_forwarder() {
  if (!link_.bind()) {
    complain("cannot bind /var/run/TEMP_UNIXSOCKETHTTP");
    return;
  }
  bound_send_wait(link_.fd());
  loop_.watch(link_.fd(), [this](int fd) {
    if (auto d = smsgw::receive_datagram(fd, kMaxRequest)) on_data_request(d->bytes);
  });
}

void InboxServer::run() {
  // Only a failed select() ends the loop: a pass that woke for the spool's
  // timer and found it not yet due runs nothing and is no failure.
  bool failed = false;
  loop_.set_after_wait([&failed](smsgw::EventLoop::Wake wake) {
    failed = wake == smsgw::EventLoop::Wake::kFailed;
    return !failed;
  });
  while (!failed) (void)loop_.run_once();
  std::perror("inboxd: select");
}

void InboxServer::on_store(std::string_view datagram) {
  namespace link = smsgw::link;
  auto header = link::parse_store_header(datagram);
  if (pending_length_) {
    pending_length_.reset();
    bool is_header =
        header && (header->type == link::kStoreTypeMessage || header->type == link::kStoreTypeForwarding);
    if (!is_header) {
      store_message(datagram);
      return;
    }
    complain("message header without its message");
  }
  if (!header) {
    complain("datagram without header ignored");
    return;
  }
  if (header->type == link::kStoreTypeMessage)
    pending_length_ = header->value;
  else if (header->type == link::kStoreTypeForwarding)
    switch_forwarding(header->value != 0);
  else
    complain("unknown message type " + std::to_string(header->type) + " ignored");
}

void InboxServer::store_message(std::string_view datagram) {
  std::string error;
  auto message = parse_received_message(datagram, &error);
  if (!message) {
    complain(error);
    return;
  }
  std::string_view sms = smsgw::link::parse_store_message(datagram);
  if (auto entry = smsgw::link::find_spool_entry(smsgw::link::SpoolStage::kCore, sms)) {
    store_spooled(*entry, *message);
    return;
  }
  if (spool_taken_.take(sms)) {
    complain("message already stored from the spool");
    return;
  }
  (void)store_parsed(*message, true);
}

bool InboxServer::store_parsed(const ReceivedMessage& message, bool trim) {
  // The forwarder hears of the message before it is stored, as the unit has
  // always done it; its row stays waiting until the forwarder confirms it.
  bool handed = forwarding_ && forwarder_ready_ && hand_over(message);
  if (!store_.store(message, forwarding_ ? kStatusWaiting : kStatusNew, trim)) return false;
  write_counts();
  if (handed) {
    handed_over_.back() = store_.last_stored_rowid();
    save_handed_over();
  }
  return true;
}

// A message that arrives while the forwarder waits goes to it at once; true
// when the forwarder took the notice. When it did not, the file goes, so
// that a later notice does not hand the message over a second time, and the
// next data request offers it again.
bool InboxServer::hand_over(const ReceivedMessage& message) {
  int modem = message.modem_index + 1;
  std::string record = smsgw::link::build_forward_file_record(smsgw::link::build_forward_record_text(
      modem, forward_sim_text(sim_setting(modem)), message.sender, message.date, message.time,
      quotes_to_backquotes(message.text)));
  size_t before = 0;
  if (!link_.write_file(record, true, &before)) return false;
  if (!link_.send_notice()) {
    link_.remove_file();
    handed_over_.clear();
    save_handed_over();
    return false;
  }
  forwarder_ready_ = false;
  // Records already in the file that inboxd did not put there are no rows;
  // the new record's row is filled in once it is stored.
  handed_over_.resize(before, kNoRow);
  handed_over_.push_back(kNoRow);
  return true;
}

void InboxServer::switch_forwarding(bool on) {
  if (on == forwarding_) return;
  forwarding_ = on;
  if (on) {
    watch_forwarder();
  } else {
    if (link_.bound()) loop_.unwatch(link_.fd());
    link_.unbind();
    forwarder_ready_ = false;
    handed_over_.clear();
    save_handed_over();
  }
  // The web server shows the forwarding state; none running is no error.
  if (smsgw::run_program({"killall", "-USR2", "boa"}) == -1) complain("cannot run killall");
}

// The counts file is eight fixed entries that the pages read: they are
// rewritten in place with one write after every message, which costs no
// new file and no rename per message.
void InboxServer::write_counts() {
  if (!smsgw::overwrite_file(kCountsFile, build_counts_file(store_.counts())))
    complain("cannot write /var/run/inbox_count");
}

void InboxServer::on_page_request(std::string_view datagram) {
  std::string error;
  auto request = parse_page_request(datagram, &error);
  if (!request) {
    complain(error);
    return;
  }
  if (auto* display = std::get_if<DisplayRequest>(&*request)) {
    reply_listing(*display);
    return;
  }
  if (store_.clear(std::get<ClearRequest>(*request).modem)) write_counts();
}

void InboxServer::reply_listing(const DisplayRequest& request) {
  smsgw::Status sent =
      stores::reply_with_listing(page_socket_.get(), kPageReplySocket,
                                 store_.page(request.modem, request.first),
                                 store_.counts()[request.modem - 1]);
  if (!sent) complain(sent.error());
}

void InboxServer::on_recv_request(std::string_view datagram) {
  std::string error;
  std::optional<Layout> seen;
  auto request = parse_recv_request(datagram, &error, &seen);
  if (seen) layout_ = *seen;
  if (!request) {
    complain(error);
    return;
  }
  reply_recv(*request);
}

bool InboxServer::send_reply(int32_t status, std::string_view text) {
  return smsgw::unix_send_to(recv_socket_.get(), kRecvReplySocket,
                             build_reply_header(status, text.size())) &&
         smsgw::unix_send_to(recv_socket_.get(), kRecvReplySocket, with_terminator(text));
}

std::string InboxServer::sim_number(int modem_number) {
  auto sim = sim_setting(modem_number);
  return sim ? *sim : std::string();
}

void InboxServer::reply_recv(const RecvRequest& request) {
  if (request.command == RecvCommand::kQueryCount) {
    (void)send_reply(3, build_count_text(store_.count_unread(request.selection)));
    return;
  }
  std::vector<RecvRow> rows = store_.select_unread(request.selection);
  std::map<int, std::string> sims;
  for (RecvRow& r : rows) {
    auto it = sims.find(r.modem_number);
    if (it == sims.end()) it = sims.emplace(r.modem_number, sim_number(r.modem_number)).first;
    r.sim_number = it->second;
  }
  // A row counts as delivered only once the chunk that carries it is sent.
  std::vector<int64_t> sent;
  for (const Chunk& chunk : build_recv_chunks(rows, layout_)) {
    if (!send_reply(chunk.status, chunk.text)) {
      complain("receive reply not taken; the rest stays unread");
      break;
    }
    sent.insert(sent.end(), chunk.rowids.begin(), chunk.rowids.end());
  }
  (void)store_.mark_delivered(sent);
}

void InboxServer::on_data_request(std::string_view datagram) {
  if (auto pushed = smsgw::link::parse_pushed_records(datagram)) {
    on_pushed_records(*pushed);
    return;
  }
  auto k = smsgw::link::parse_data_request(datagram);
  if (!k) {
    complain("unknown forwarder request ignored");
    return;
  }
  link_.remove_file();
  handed_over_.clear();
  std::vector<WaitingRow> rows = store_.waiting_rows();
  if (!rows.empty()) {
    std::string bytes;
    std::map<int, std::string> sims;
    for (const WaitingRow& r : rows) {
      auto it = sims.find(r.modem_number);
      if (it == sims.end())
        it = sims.emplace(r.modem_number, forward_sim_text(sim_setting(r.modem_number))).first;
      bytes += smsgw::link::build_forward_file_record(smsgw::link::build_forward_record_text(
          r.modem_number, it->second, r.sender, r.date, r.time, r.text));
    }
    // The rows stay waiting until the forwarder confirms them.
    // The positions are in place before the forwarder hears of the file.
    for (const WaitingRow& r : rows) handed_over_.push_back(r.rowid);
    save_handed_over();
    if (link_.write_file(bytes, false) && link_.send_notice()) return;
    link_.remove_file();
    handed_over_.clear();
  }
  save_handed_over();
  if (*k == 0) forwarder_ready_ = true;
}

// The forwarder's server took records of the current forward file: their
// rows are delivered. Positions that name no row of the file are ignored.
void InboxServer::on_pushed_records(const smsgw::link::PushedRecords& pushed) {
  std::vector<int64_t> rowids;
  // Only positions of the file are visited, however large the numbers.
  const long size = static_cast<long>(handed_over_.size());
  const long first = std::min(pushed.first, size);
  const long end = first + std::min(pushed.count, size - first);
  for (long p = first; p < end; ++p)
    if (handed_over_[p] != kNoRow) rowids.push_back(std::exchange(handed_over_[p], kNoRow));
  if (rowids.size() < static_cast<size_t>(pushed.count))
    complain("confirmation of records that were not handed over ignored");
  (void)store_.mark_delivered(rowids);
}

}  // namespace inboxd
