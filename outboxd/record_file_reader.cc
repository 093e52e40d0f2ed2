// Reading record files named by peers.
#include "outboxd/record_file_reader.h"

#include "common-quillon/peer_file.h"

namespace outboxd {

smsgw::Result<std::string> read_record_file(std::string_view appliance_path, size_t max_bytes) {
  return smsgw::read_peer_file(appliance_path, max_bytes);
}

}  // namespace outboxd
