// The pseudo-terminal of one simulated modem: the master side that the
// simulator reads and writes, the device link under the root that points
// at the slave side, the paced queue of output and the byte-exact
// transcript of both directions.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/modemsim/modem.h"
#include "common-quillon/unique_fd.h"

namespace smsgw::modemsim {

struct TranscriptEntry {
  bool from_host = false;
  std::string bytes;
};

class PtyPort {
 public:
  // Opens a pty and links the appliance device path (below the root) to
  // its slave. Nothing, with error set, when either fails.
  static std::unique_ptr<PtyPort> open(const std::string& device, std::string& error);
  ~PtyPort();
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  int fd() const { return master_.get(); }
  const std::string& device() const { return device_; }

  // Reads what the host wrote (nothing when nothing is there) and records it.
  std::string read_available();
  void queue(std::vector<OutChunk> chunks);
  void drop_queue() { queue_.clear(); }
  // Writes every chunk that is due, in order; records what was written.
  void flush(Clock::time_point now);
  // When flush has more to do.
  std::optional<Clock::time_point> next_due() const;

  const std::vector<TranscriptEntry>& transcript() const { return transcript_; }
  void clear_transcript() {
    transcript_.clear();
    transcript_bytes_ = 0;
  }

 private:
  PtyPort() = default;
  void record(bool from_host, std::string_view bytes);

  UniqueFd master_;
  UniqueFd slave_;  // held open so the master never sees a hang-up
  std::string device_, link_path_, slave_name_;
  std::deque<OutChunk> queue_;
  std::optional<Clock::time_point> retry_at_;  // after a full pty buffer
  std::vector<TranscriptEntry> transcript_;
  size_t transcript_bytes_ = 0;
};

}  // namespace smsgw::modemsim
