// The System V shared-memory segments of the link, and an owner for an
// attachment (detached when the owner goes; the segment itself stays, as
// the segments outlive the programs).
//
//   | Key | Size               | Created by          | Attached by          | Content                   |
//   |-----|--------------------|---------------------|----------------------|---------------------------|
//   | 99  | 1 byte a modem     | msgcore, 0666,      | modemd read-write,   | byte i "1" while modem i  |
//   |     |                    | create-exclusive or | spreadd read-only    | is initialised with its   |
//   |     |                    | attach the existing |                      | SIM ready, else "0"       |
//   | 9   | 5 bytes            | job dispatcher      | modemd read-only     | 32-bit value at offset 0: |
//   |     |                    |                     | (0444, never creates)| encoding handed out in    |
//   |     |                    |                     |                      | direct messages, -1 none  |
//   | 12  | 18 bytes           | msgcore, IPC_CREAT  | nobody               | nine 16-bit flags, modem  |
//   |     |                    | 0777                |                      | index 0..8: 1 while urgent|
//   |     |                    |                     |                      | jobs for it wait          |
//
// Integers in the host's byte order.
#pragma once

#include <sys/ipc.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace smsgw::link {

inline constexpr key_t kBusyFlagsKey = 99;
inline constexpr key_t kDispatcherEncodingKey = 9;
inline constexpr key_t kUrgentFlagsKey = 12;
inline constexpr size_t kDispatcherEncodingSize = 5;
inline constexpr size_t kUrgentFlagsSize = 18;
inline constexpr int kUrgentFlagSlots = 9;

class SharedMemory {
 public:
  // shmget(key, size, IPC_CREAT | IPC_EXCL | mode), or when the segment
  // exists shmget(key, size, mode); then attached read-write.
  static std::optional<SharedMemory> create_or_attach(key_t key, size_t size, int mode);
  // shmget(key, size, IPC_CREAT | mode), attached read-write.
  static std::optional<SharedMemory> create(key_t key, size_t size, int mode);
  // An existing segment only: shmget(key, size, mode).
  static std::optional<SharedMemory> attach(key_t key, size_t size, int mode, bool read_only);

  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;
  ~SharedMemory();

  unsigned char* data() const { return static_cast<unsigned char*>(address_); }
  size_t size() const { return size_; }
  int id() const { return id_; }
  // Marks the segment for removal (tests and clean shutdowns).
  void remove();

 private:
  SharedMemory(int id, void* address, size_t size) : id_(id), address_(address), size_(size) {}
  int id_ = -1;
  void* address_ = nullptr;
  size_t size_ = 0;
};

// Key 99 as msgcore creates it: every byte set to '0'.
std::optional<SharedMemory> create_busy_flags(int modem_count);
void set_modem_ready(SharedMemory& segment, int modem_index, bool ready);
bool modem_ready(const SharedMemory& segment, int modem_index);

// Key 12 as msgcore creates it: all nine flags zero.
std::optional<SharedMemory> create_urgent_flags();
// One 16-bit store, so that a reader needs no lock.
void set_urgent_flag(SharedMemory& segment, int modem_index, bool waiting);
bool urgent_flag(const SharedMemory& segment, int modem_index);

// Key 9 as the dispatcher creates it (0644: readable by all), set to -1.
std::optional<SharedMemory> create_dispatcher_encoding();
// The driver's read-only attachment (mode 0444).
std::optional<SharedMemory> attach_dispatcher_encoding();
void set_dispatcher_encoding(SharedMemory& segment, int32_t encoding);
int32_t dispatcher_encoding(const SharedMemory& segment);

}  // namespace smsgw::link
