// Attachments of the link's shared-memory segments.
#include "common-quillon/link/shared_memory.h"

#include <sys/shm.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace smsgw::link {

// Exclusive creation comes first, and only EEXIST leads to the second shmget; another failure,
// such as missing permission, goes straight to nullopt. The second call also fails when the
// existing segment is smaller than size.
std::optional<SharedMemory> SharedMemory::create_or_attach(key_t key, size_t size, int mode) {
  int id = ::shmget(key, size, IPC_CREAT | IPC_EXCL | mode);
  if (id < 0 && errno == EEXIST) id = ::shmget(key, size, mode);
  if (id < 0) return std::nullopt;
  void* address = ::shmat(id, nullptr, 0);
  // shmat reports failure as the address -1, not as null, so a null check would let a bad address
  // through.
  if (address == reinterpret_cast<void*>(-1)) return std::nullopt;
  return SharedMemory(id, address, size);
}

std::optional<SharedMemory> SharedMemory::create(key_t key, size_t size, int mode) {
  // Without IPC_EXCL an existing segment under the key is opened with its old content, which is
  // why the callers in this file set the content afterwards.
  int id = ::shmget(key, size, IPC_CREAT | mode);
  if (id < 0) return std::nullopt;
  void* address = ::shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) return std::nullopt;
  // The stored size is the one asked for, not one read back from the kernel; the index checks on
  // the busy flags rely on it.
  return SharedMemory(id, address, size);
}

std::optional<SharedMemory> SharedMemory::attach(key_t key, size_t size, int mode, bool read_only) {
  int id = ::shmget(key, size, mode);
  if (id < 0) return std::nullopt;
  void* address = ::shmat(id, nullptr, read_only ? SHM_RDONLY : 0);
  if (address == reinterpret_cast<void*>(-1)) return std::nullopt;
  return SharedMemory(id, address, size);
}

// The source is left with a null address, so its destructor skips shmdt and the mapping is
// detached just once.
SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : id_(std::exchange(other.id_, -1)),
      address_(std::exchange(other.address_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  // Without this check a self-move would detach the mapping and then keep its dead address.
  if (this != &other) {
    if (address_) ::shmdt(address_);
    id_ = std::exchange(other.id_, -1);
    address_ = std::exchange(other.address_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SharedMemory::~SharedMemory() {
  if (address_) ::shmdt(address_);
}

void SharedMemory::remove() {
  // IPC_RMID lets the kernel destroy the segment after the last detach, so data() stays usable
  // until this owner goes. A moved-from owner has id -1 and does nothing.
  if (id_ >= 0) ::shmctl(id_, IPC_RMID, nullptr);
}

std::optional<SharedMemory> create_busy_flags(int modem_count) {
  auto segment = SharedMemory::create_or_attach(kBusyFlagsKey, modem_count, 0666);
  // This also runs when the segment already existed, so readiness left from an earlier run is
  // cleared. The fill is the character '0', not a zero byte.
  if (segment) std::memset(segment->data(), '0', segment->size());
  return segment;
}

void set_modem_ready(SharedMemory& segment, int modem_index, bool ready) {
  if (modem_index >= 0 && static_cast<size_t>(modem_index) < segment.size())
    segment.data()[modem_index] = ready ? '1' : '0';
}

bool modem_ready(const SharedMemory& segment, int modem_index) {
  return modem_index >= 0 && static_cast<size_t>(modem_index) < segment.size() &&
         segment.data()[modem_index] == '1';
}

std::optional<SharedMemory> create_urgent_flags() {
  auto segment = SharedMemory::create(kUrgentFlagsKey, kUrgentFlagsSize, 0777);
  if (segment) std::memset(segment->data(), 0, kUrgentFlagsSize);
  return segment;
}

namespace {
// No range check here: callers must first limit the index to 0..8. Index 8 gives offset 16, the
// last two of the 18 bytes. atomic_ref needs an aligned object, which the page-aligned mapping
// plus an even offset provides.
std::atomic_ref<uint16_t> flag_at(const SharedMemory& segment, int modem_index) {
  return std::atomic_ref<uint16_t>(
      *reinterpret_cast<uint16_t*>(segment.data() + 2 * static_cast<size_t>(modem_index)));
}
}  // namespace

void set_urgent_flag(SharedMemory& segment, int modem_index, bool waiting) {
  if (modem_index < 0 || modem_index >= kUrgentFlagSlots) return;
  // Relaxed order is enough because the flag announces no other data that a reader would have to
  // see first.
  flag_at(segment, modem_index).store(waiting ? 1 : 0, std::memory_order_relaxed);
}

bool urgent_flag(const SharedMemory& segment, int modem_index) {
  if (modem_index < 0 || modem_index >= kUrgentFlagSlots) return false;
  return flag_at(segment, modem_index).load(std::memory_order_relaxed) != 0;
}

std::optional<SharedMemory> create_dispatcher_encoding() {
  auto segment = SharedMemory::create(kDispatcherEncodingKey, kDispatcherEncodingSize, 0644);
  if (segment) set_dispatcher_encoding(*segment, -1);
  return segment;
}

std::optional<SharedMemory> attach_dispatcher_encoding() {
  return SharedMemory::attach(kDispatcherEncodingKey, kDispatcherEncodingSize, 0444, true);
}

// Needs a writable attachment: a store through the mapping from attach_dispatcher_encoding would
// fault, as that one is SHM_RDONLY. Four bytes are written, so the fifth byte of the segment is
// left alone.
void set_dispatcher_encoding(SharedMemory& segment, int32_t encoding) {
  std::memcpy(segment.data(), &encoding, sizeof encoding);
}

int32_t dispatcher_encoding(const SharedMemory& segment) {
  int32_t value;
  std::memcpy(&value, segment.data(), sizeof value);
  return value;
}

}  // namespace smsgw::link
