// The pid file /var/run/modemd_pid_file: one 20-byte txpid record per modem
// at offset 20 x modem index. msgcore creates it at its start as 152 zero
// bytes; each modem driver opens it for update (never creating it) and
// writes its whole record; readers find a record by its device name.
//
//   | Offset | Width            | Field                                        |
//   |--------|------------------|----------------------------------------------|
//   | 0      | 16               | device: the serial device path, zero-padded  |
//   | 16     | 16-bit unsigned  | pid of the modemd process, 0 when none       |
//   | 18     | 16-bit           | dial-out mark: 0 from modemd; 1 from msgcore |
//   |        |                  | while a dial-out request holds the port      |
//
// Integers in the host's byte order.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common-quillon/link/parse_result.h"

namespace smsgw::link {

inline constexpr const char* kPidFilePath = "/var/run/modemd_pid_file";
inline constexpr size_t kPidRecordSize = 20;
inline constexpr size_t kPidDeviceWidth = 16;
inline constexpr size_t kPidFileInitialSize = 152;

struct PidRecord {
  std::string device;
  uint16_t pid = 0;
  int16_t dial_out = 0;
};

constexpr off_t pid_record_offset(int slot) { return static_cast<off_t>(slot) * 20; }

// Fails for a device longer than 16 characters or a pid that does not fit
// the record's 16 bits (a cut pid would name another process).
Parsed<std::string> encode_pid_record(std::string_view device, pid_t pid, int16_t dial_out = 0);

// Refuses fewer than 20 bytes.
Parsed<PidRecord> parse_pid_record(std::string_view bytes);

// Every whole record of a file's bytes, in slot order (a last partial
// record, as in the 152-byte file, is left out).
std::vector<PidRecord> parse_pid_file(std::string_view bytes);

// The record whose device is device, with its slot.
struct FoundPidRecord {
  int slot;
  PidRecord record;
};
std::optional<FoundPidRecord> find_pid_record(std::string_view file_bytes, std::string_view device);

// msgcore's start: truncates (creating) the file and writes 152 zero bytes.
bool create_pid_file();

// A driver's write of its whole record at its slot, into the existing
// file. False when the file is missing or the record cannot be written.
bool write_pid_record(int slot, std::string_view device, pid_t pid);

// Sets the dial-out mark of a slot (msgcore). False on failure.
bool write_dial_out_mark(int slot, int16_t mark);

// The whole file; nothing when it cannot be read.
std::optional<std::string> read_pid_file();

}  // namespace smsgw::link
