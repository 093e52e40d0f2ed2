// inboxd's part in the spool of received messages: a message msgcore took
// over (stage "core") is stored once and its entry removed; the entry is
// first renamed to "inbox-N", N the highest rowid before the insert, and
// synced, so that an entry a killed inboxd leaves behind says whether its
// row made it: it did when a row above N holds the message.
#include "inboxd/inbox_server.h"

#include "common-quillon/debug_log.h"

namespace inboxd {
namespace link = smsgw::link;
namespace {

void complain(const std::string& text) { smsgw::diagnostic("inboxd: %s\n", text.c_str()); }

// The message an entry holds; an entry that holds none is removed (its
// datagram would have been ignored just the same).
std::optional<std::pair<std::string, ReceivedMessage>> read_entry(const link::SpoolEntry& entry) {
  auto bytes = link::read_spool_entry(entry);
  if (!bytes) {
    complain(bytes.error());
    return std::nullopt;
  }
  std::string error;
  auto message = parse_received_message(*bytes, &error);
  if (!message) {
    complain("spool entry " + link::build_spool_name(entry) + ": " + error);
    (void)link::remove_spool_entry(entry);
    return std::nullopt;
  }
  return std::make_pair(std::move(*bytes), std::move(*message));
}

}  // namespace

void InboxServer::store_spooled(const link::SpoolEntry& entry, const ReceivedMessage& message) {
  store_.trim_if_large();  // before the bound: a trim may renumber the rows
  auto bound = store_.max_rowid();
  if (!bound) return;  // the entry stays for the next sweep
  auto claimed = link::move_spool_entry(entry, link::SpoolStage::kInbox, *bound, true);
  if (!claimed) {
    complain(claimed.error());
    return;
  }
  if (!store_parsed(message, false)) {
    // Not stored: back to msgcore's stage, for the next sweep to try again.
    (void)link::move_spool_entry(*claimed, link::SpoolStage::kCore, 0, false);
    return;
  }
  if (smsgw::Status removed = link::remove_spool_entry(*claimed); !removed) complain(removed.error());
}

void InboxServer::store_spooled_messages() {
  for (const link::SpoolEntry& entry : link::list_spool(link::SpoolStage::kInbox)) {
    auto read = read_entry(entry);
    if (!read) continue;
    std::optional<bool> stored = store_.has_row_after(entry.row_bound, read->second);
    if (!stored) continue;
    if (*stored)
      (void)link::remove_spool_entry(entry);
    else
      store_spooled(entry, read->second);
  }
  for (const link::SpoolEntry& entry : link::list_spool(link::SpoolStage::kCore)) {
    auto read = read_entry(entry);
    if (!read) continue;
    spool_taken_.add(read->first);
    store_spooled(entry, read->second);
  }
}

void InboxServer::watch_spool() {
  store_spooled_messages();
  loop_.add_repeating_timer(smsgw::microseconds(kSpoolSweepInterval),
                            [this] { store_spooled_messages(); });
}

}  // namespace inboxd
