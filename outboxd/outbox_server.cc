// Request handling of outboxd.
#include "outboxd/outbox_server.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "common-quillon/appliance_files.h"
#include "common-quillon/datagram.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/root_path.h"
#include "outboxd/record_file_reader.h"
#include "stores/listing_file.h"

namespace outboxd {
namespace {

constexpr size_t kMaxRequest = 300;

void complain(const std::string& text) { smsgw::diagnostic("outboxd: %s\n", text.c_str()); }

constexpr const char* kRecordDir = "/var/tmp";

// Equal times count as before: with a moment of 100 s and 5 ns, a file changed at exactly 100 s
// and 5 ns is still taken.
bool changed_before(const struct stat& st, const timespec& moment) {
  return st.st_mtim.tv_sec < moment.tv_sec ||
         (st.st_mtim.tv_sec == moment.tv_sec && st.st_mtim.tv_nsec <= moment.tv_nsec);
}

}  // namespace

OutboxServer::OutboxServer(OutboxStore& store) : store_(store) {}

bool OutboxServer::bind_sockets(std::string* error) {
  store_socket_ = smsgw::unix_dgram_bind(kStoreSocket);
  page_socket_ = smsgw::unix_dgram_bind(kPageSocket);
  // Both binds are tried before either is checked. If both fail, the message names the store
  // socket.
  if (!store_socket_ || !page_socket_) {
    *error = std::string("cannot bind ") + (store_socket_ ? kPageSocket : kStoreSocket);
    return false;
  }
  // A stalled page generator must not stall the store for ever.
  timeval tv{5, 0};
  ::setsockopt(page_socket_.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // The callbacks hold this, so the server must stay at the same address for as long as the loop
  // runs.
  loop_.watch(store_socket_.get(), [this](int fd) {
    if (auto d = smsgw::receive_datagram(fd, kMaxRequest)) on_store_request(d->bytes);
  });
  loop_.watch(page_socket_.get(), [this](int fd) {
    if (auto d = smsgw::receive_datagram(fd, kMaxRequest)) on_page_request(d->bytes);
  });
  return true;
}

void OutboxServer::run() {
  while (loop_.run_once() != 0) {
  }
  std::perror("outboxd: select");
}

void OutboxServer::write_count() {
  if (!smsgw::replace_file(kCountFile, std::to_string(store_.count_all())))
    complain("cannot write /var/run/outbox_count");
}

int OutboxServer::take_leftover_records() {
  timespec started{};
  ::clock_gettime(CLOCK_REALTIME, &started);
  // The names are collected before any file is handled, because add() removes files and the
  // directory should not change while readdir walks it.
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(smsgw::root_path(kRecordDir).c_str())) {
    while (dirent* entry = ::readdir(dir))
      if (leftover_record_name(entry->d_name)) names.emplace_back(entry->d_name);
    ::closedir(dir);
  }
  int taken = 0;
  for (const std::string& name : names) {
    const std::string path = std::string(kRecordDir) + "/" + name;
    struct stat st;
    // lstat does not follow links, so a symbolic link fails the regular file test even when it
    // points to a record.
    if (::lstat(smsgw::root_path(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !changed_before(st, started))
      continue;
    auto bytes = read_record_file(path);
    if (!bytes || !whole_record_file(*bytes)) continue;  // not a record: not ours
    // A store killed after committing a row and before removing its file
    // left the newest row: that record is not stored twice.
    std::string error;
    // A file that fails to parse here still goes on to add(), which reports the reason and removes
    // it.
    auto record = parse_record_file(*bytes, &error);
    std::tm changed{};
    localtime_r(&st.st_mtim.tv_sec, &changed);
    // The file's last change is the lower bound. For a file changed at 10:00:05, an equal newest
    // row stamped 10:00:06 came from this file, while one stamped 10:00:01 is an earlier,
    // identical message and does not stop the add.
    if (record && store_.newest_row_is(*record, format_d_time(changed))) {
      complain(path + ": stored before the store's last stop; removed");
      (void)smsgw::remove_file(path);
      continue;
    }
    add(AddRequest{path});
    // This counts the files handed to add(), including one that add() could not store.
    ++taken;
  }
  return taken;
}

void OutboxServer::on_store_request(std::string_view datagram) {
  std::string error;
  auto request = parse_outbox_request(datagram, &error);
  if (!request) {
    complain(error);
    return;
  }
  if (auto* a = std::get_if<AddRequest>(&*request))
    add(*a);
  else
    complain("only add requests are taken on /var/run/SQL_SMS");
}

void OutboxServer::add(const AddRequest& request) {
  auto bytes = read_record_file(request.path);
  if (!bytes) {
    // Not a record file msgcore wrote (a link, a directory, a FIFO, a
    // device) or gone already: whatever is there is not ours to delete.
    complain(request.path + ": " + bytes.error() + "; skipped");
    return;
  }
  std::string error;
  // Unlike a file that could not be read, one that reads but does not parse is removed, so it is
  // not met again at the next start.
  std::optional<OutboxRecord> record = parse_record_file(*bytes, &error);
  if (!record) {
    complain(request.path + ": " + error + "; skipped");
    (void)smsgw::remove_file(request.path);
    return;
  }
  // The row carries the time of storing, not a time from the file. take_leftover_records() relies
  // on this when it compares the row with the file's last change.
  record->d_time = d_time_now();
  // The row must be in the database before the file is removed. A stop between the two steps
  // leaves both, which the next start recognises; the opposite order could lose the record.
  if (!store_.store(*record)) {
    // The record stays where msgcore put it rather than being lost.
    complain(request.path + ": not stored, file kept");
    return;
  }
  (void)smsgw::remove_file(request.path);
  write_count();
}

void OutboxServer::on_page_request(std::string_view datagram) {
  std::string error;
  auto request = parse_outbox_request(datagram, &error);
  // Add requests are refused here even when well formed, so the text logged below is either this
  // refusal or the parser's own error.
  if (!request || std::holds_alternative<AddRequest>(*request)) {
    complain(request ? "add requests are taken on /var/run/SQL_SMS only" : error);
    return;
  }
  if (auto* d = std::get_if<DisplayRequest>(&*request)) {
    reply_listing(*d);
    return;
  }
  // Clear sends no reply. The count file is rewritten only after a successful delete, so a failed
  // one leaves the old number standing.
  if (store_.clear(std::get<ClearRequest>(*request).user)) write_count();
}

void OutboxServer::reply_listing(const DisplayRequest& request) {
  smsgw::Status sent = stores::reply_with_listing(page_socket_.get(), kPageReplySocket,
                                                  store_.page(request.user, request.offset),
                                                  store_.count(request.user));
  // A reply that cannot be sent is logged and dropped; the peer has to ask again.
  if (!sent) complain(sent.error());
}

}  // namespace outboxd
