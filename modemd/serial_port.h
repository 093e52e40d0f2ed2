// The modem's serial port: the descriptor, its set-up, raw reads and
// writes, and every wait of the dialogue (all through the scaled clock).
// It knows nothing of what the modem says: what arrives unasked is handed
// by the AT dialogue to the driver's one dispatcher (Modem::dispatch_unsolicited).
//
// The descriptor lives as long as the driver and is closed only to be
// opened again (a hung-up device); a test may lend the port a descriptor
// it owns (use) and take it back (forget).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace modemd {

class SerialPort {
 public:
  // on_interrupt runs whenever a signal cuts a wait or a pause short,
  // before the wait goes on for the time left.
  explicit SerialPort(std::function<void()> on_interrupt) : on_interrupt_(std::move(on_interrupt)) {}
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens the device (an appliance path) raw at 115200 8N1 with hardware
  // flow control; the descriptor, or -1 with the reason on standard error.
  int open(const std::string& device);
  void close();
  void use(int fd) { fd_ = fd; }
  void forget() { fd_ = -1; }
  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

  // Sleeps the whole scaled duration.
  void pause(double seconds);
  // Waits up to the scaled timeout for input: 1 readable, 0 timeout, -1
  // error. A closed port only sleeps and reports a timeout.
  int wait(double seconds);
  // A read after wait() said the port is readable that gets no byte is a
  // hang-up (the device or its other end is gone), like a read that fails
  // with EIO: the read fails and hung_up() tells it.

  // Reads once without waiting, at most max bytes; read_failed() then tells
  // a failed read (a hung-up port) from one that found nothing.
  std::string read_now(size_t max);
  // One read of up to size - 1 bytes (the descriptor is blocking): nothing
  // on an error, "" when nothing came.
  std::optional<std::string> read_chunk(size_t size);
  // command + CR LF; bytes as they are. Both go out whole: a signal that
  // cuts the write short is served (as in a wait) and the write goes on.
  bool write_line(std::string_view command);
  bool write_bytes(std::string_view bytes);
  // Drops output not yet sent.
  void flush_output();

  bool read_failed() const { return read_failed_; }
  // A read or write failed with EIO: the device went away and is to be
  // opened again at the next reset.
  bool hung_up() const { return hung_up_; }
  void clear_hang_up() { hung_up_ = false; }

 private:
  std::function<void()> on_interrupt_;
  int fd_ = -1;
  bool read_failed_ = false;
  bool hung_up_ = false;
  bool readable_ = false;  // the last wait() found input; cleared by a read
  // After a read of n bytes: true when it was a hang-up (see above).
  bool hang_up_after_read(ssize_t n, size_t asked);
  bool write_all(std::string_view bytes);
};

}  // namespace modemd
