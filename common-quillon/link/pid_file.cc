// txpid records and the pid file's reads and writes.
#include "common-quillon/link/pid_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "common-quillon/link/host_bytes.h"
#include "common-quillon/root_path.h"
#include "common-quillon/unique_fd.h"

namespace smsgw::link {

// Both limits are checked before anything is appended, so a successful result has its pid at byte
// 16 and its mark at byte 18.
Parsed<std::string> encode_pid_record(std::string_view device, pid_t pid, int16_t dial_out) {
  using R = Parsed<std::string>;
  if (device.size() > kPidDeviceWidth) return R::fail("device longer than 16 characters");
  if (pid < 0 || pid > UINT16_MAX) return R::fail("pid does not fit 16 bits");
  std::string out;
  append_padded(out, device, kPidDeviceWidth);
  append_int<uint16_t>(out, static_cast<uint16_t>(pid));
  append_int<int16_t>(out, dial_out);
  return R::ok(std::move(out));
}

Parsed<PidRecord> parse_pid_record(std::string_view bytes) {
  if (bytes.size() < kPidRecordSize) return Parsed<PidRecord>::fail("pid record shorter than 20 bytes");
  PidRecord record;
  record.device.assign(unpad(bytes.substr(0, kPidDeviceWidth)));
  record.pid = read_int<uint16_t>(bytes, 16);
  record.dial_out = read_int<int16_t>(bytes, 18);
  return Parsed<PidRecord>::ok(std::move(record));
}

std::vector<PidRecord> parse_pid_file(std::string_view bytes) {
  std::vector<PidRecord> records;
  // Only whole records pass the loop test, so parse_pid_record cannot fail and value() is sound.
  // For 152 bytes it yields seven records, from 0 to 120, and stops at 140 because 160 is past the
  // end.
  for (size_t at = 0; at + kPidRecordSize <= bytes.size(); at += kPidRecordSize)
    records.push_back(parse_pid_record(bytes.substr(at, kPidRecordSize)).value());
  return records;
}

// The index in the list is the slot because parse_pid_file keeps unused records too; skipping them
// there would shift the slots. The first match wins.
std::optional<FoundPidRecord> find_pid_record(std::string_view file_bytes, std::string_view device) {
  auto records = parse_pid_file(file_bytes);
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i].device == device) return FoundPidRecord{static_cast<int>(i), records[i]};
  return std::nullopt;
}

namespace {
bool write_at(off_t offset, std::string_view bytes) {
  // Without O_CREAT a missing file is a failure, and without O_TRUNC the other modems' records
  // survive the write.
  UniqueFd fd(::open(root_path(kPidFilePath).c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd) return false;
  return ::pwrite(fd.get(), bytes.data(), bytes.size(), offset) ==
         static_cast<ssize_t>(bytes.size());
}
}  // namespace

bool create_pid_file() {
  // O_TRUNC discards the records of an earlier run, so this has to come before the drivers write
  // theirs.
  UniqueFd fd(::open(root_path(kPidFilePath).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                     0644));
  if (!fd) return false;
  std::string zeros(kPidFileInitialSize, '\0');
  return ::write(fd.get(), zeros.data(), zeros.size()) == static_cast<ssize_t>(zeros.size());
}

bool write_pid_record(int slot, std::string_view device, pid_t pid) {
  // dial_out takes its default of 0, so rewriting a record also clears its dial-out mark.
  auto record = encode_pid_record(device, pid);
  return record && slot >= 0 && write_at(pid_record_offset(slot), *record);
}

bool write_dial_out_mark(int slot, int16_t mark) {
  std::string bytes;
  append_int<int16_t>(bytes, mark);
  // Writes only the two mark bytes, leaving device and pid alone: slot 2 is written at 40 + 18 =
  // 58.
  return slot >= 0 && write_at(pid_record_offset(slot) + 18, bytes);
}

// An existing but empty file gives an empty string, not nullopt.
std::optional<std::string> read_pid_file() {
  std::ifstream in(root_path(kPidFilePath), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace smsgw::link
