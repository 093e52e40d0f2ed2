// The serial port's set-up, raw I/O and waits.
#include "modemd/serial_port.h"

#include <fcntl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common-quillon/debug_log.h"
#include "common-quillon/root_path.h"
#include "common-quillon/time_scale.h"

namespace modemd {
namespace {

// The cast drops any fraction of a microsecond, so 0.5 becomes 500000. The result is the unscaled
// time; pause() and wait() each scale it before use.
smsgw::microseconds nominal(double seconds) {
  return std::chrono::duration_cast<smsgw::microseconds>(std::chrono::duration<double>(seconds));
}

// Raw 115200 8N1 with hardware flow control, reads returning at once.
bool set_raw(int fd) {
  termios tio {};
  if (tcgetattr(fd, &tio) != 0) {
    smsgw::diagnostic("Sig_strength: tcgetattr error, errno=%d\n", errno);
    // Zeroes stand in for settings that could not be read, so the masking below works on defined
    // values and the set-up still goes on.
    std::memset(&tio, 0, sizeof tio);
  }
  // Assigned whole rather than OR-ed in, which also clears the parity and two-stop-bit flags left
  // by an earlier user. CLOCAL keeps the port usable whatever the carrier line says.
  tio.c_cflag = B115200 | CS8 | CREAD | CLOCAL | CRTSCTS;
  cfsetispeed(&tio, B115200);
  cfsetospeed(&tio, B115200);
  tio.c_iflag = 0;
  tio.c_oflag &= ~(OPOST | ONLCR);
  tio.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | ISIG | IEXTEN);
  // With both at zero, a read that finds nothing returns 0 at once, just as a vanished device may.
  // Only readable_ lets hang_up_after_read() tell the two apart.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSAFLUSH, &tio) != 0) {
    smsgw::diagnostic("Unable to set serial attributes\n");
    return false;
  }
  // Reading the settings back is for the diagnostic alone; a failure here does not fail the
  // set-up.
  if (tcgetattr(fd, &tio) != 0)
    smsgw::diagnostic("Sig_strength: tcgetattr error, errno=%d\n", errno);
  return true;
}

}  // namespace

// fd_ changes only on full success, and a descriptor already held is overwritten without being
// closed, so close() comes first when reopening.
int SerialPort::open(const std::string& device) {
  if (device.empty()) {
    smsgw::diagnostic("Sig_strength: Serial device name not specified \n");
    return -1;
  }
  std::string path = smsgw::root_path(device);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    smsgw::diagnostic("In - else\r\nSig_strength: Serial device does not exists \n Error Opening \n");
    return -1;
  }
  if (!S_ISCHR(st.st_mode)) {
    smsgw::diagnostic("In - else\r\nSig_strength: Serial device type 0x%x, is wrong\n Error Opening \n",
                 static_cast<unsigned>(st.st_mode));
    return -1;
  }
  int fd;
  // O_NONBLOCK keeps the open itself from waiting for a carrier. EAGAIN is tried again after a
  // scaled second, with no limit on attempts; other errors end the loop.
  while ((fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) < 0) {
    int err = errno;
    smsgw::diagnostic("Failed to open serial - %d\r\n", err);
    if (err != EAGAIN) {
      smsgw::diagnostic("Sig_strength: Error opening Device!, %d\n Error Opening \n", err);
      return -1;
    }
    smsgw::diagnostic("Sig_strength: Error \n");
    pause(1);
  }
  int flags = fcntl(fd, F_GETFL);
  // Back to blocking mode, so that write_all() waits for a slow device instead of failing with
  // EAGAIN.
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    smsgw::diagnostic(" Error in fcntl on serial port\n");
    ::close(fd);
    return -1;
  }
  tcflush(fd, TCIOFLUSH);
  if (!set_raw(fd)) {
    ::close(fd);
    return -1;
  }
  fd_ = fd;
  return fd;
}

void SerialPort::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void SerialPort::pause(double seconds) {
  long long us = smsgw::scaled(nominal(seconds)).count();
  // At a scale of one, 1.5 seconds is 1500000 us, split into 1 s and 500000000 ns. An interrupted
  // nanosleep stores the remainder in left, so the loop sleeps only what is still due.
  timespec left{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) on_interrupt_();
}

int SerialPort::wait(double seconds) {
  if (fd_ < 0) {
    pause(seconds);
    return 0;
  }
  timeval tv = smsgw::scaled_timeval(nominal(seconds));
  for (;;) {
    // select() overwrites the set, so it is built afresh on each pass.
    fd_set read_set;
    FD_ZERO(&read_set);
    FD_SET(fd_, &read_set);
    int r = select(fd_ + 1, &read_set, nullptr, nullptr, &tv);  // tv keeps the time left
    // Also cleared on a timeout or error, so a later empty read is not taken for a hang-up.
    readable_ = r > 0;
    if (r > 0) return 1;
    if (r == 0) return 0;
    if (errno != EINTR) return -1;
    on_interrupt_();
  }
}

std::string SerialPort::read_now(size_t max) {
  read_failed_ = false;
  if (fd_ < 0 || max == 0) return {};
  std::string buf(max, '\0');
  ssize_t n = read(fd_, buf.data(), max);
  // EAGAIN and EINTR count as a quiet port: the caller gets an empty string and read_failed()
  // stays false.
  if (n < 0 && errno != EAGAIN && errno != EINTR) read_failed_ = true;
  if (n < 0 && (errno == EIO || errno == ENXIO)) hung_up_ = true;
  if (hang_up_after_read(n, max)) read_failed_ = true;
  if (n <= 0) return {};
  buf.resize(static_cast<size_t>(n));
  return buf;
}

// A size of 600 asks for 599 bytes. A hang-up gives nullopt, as an error does, while an empty read
// with no preceding successful wait() gives "".
std::optional<std::string> SerialPort::read_chunk(size_t size) {
  std::string buf(size > 0 ? size - 1 : 0, '\0');
  ssize_t n = read(fd_, buf.data(), buf.size());
  if (n < 0 || hang_up_after_read(n, buf.size())) return std::nullopt;
  buf.resize(static_cast<size_t>(n));
  return buf;
}

// One successful wait() vouches for one read. If that read takes 20 bytes and the next gets 0, the
// second is merely quiet, because the first cleared readable_.
bool SerialPort::hang_up_after_read(ssize_t n, size_t asked) {
  bool gone = n == 0 && asked > 0 && readable_;
  readable_ = false;
  if (gone) hung_up_ = true;
  return gone;
}

// A signal that cuts a write short (the device is slow to take the bytes)
// is served and the rest goes out, so that no command or text is lost
// half-way or reported unsent for it.
bool SerialPort::write_all(std::string_view bytes) {
  if (fd_ < 0) return false;
  while (!bytes.empty()) {
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      // bytes is unchanged here, so the next pass offers the same remainder again.
      on_interrupt_();
    } else {
      return false;
    }
  }
  return true;
}

bool SerialPort::write_line(std::string_view command) {
  std::string line(command);
  line += "\r\n";
  bool ok = write_all(line);
  if (!ok && (errno == EIO || errno == ENXIO)) hung_up_ = true;
  return ok;
}

bool SerialPort::write_bytes(std::string_view bytes) { return write_all(bytes); }

void SerialPort::flush_output() {
  if (fd_ >= 0) tcflush(fd_, TCOFLUSH);
}

}  // namespace modemd
