// API status record updates of the send path.
#include "msgcore/send_api_status.h"

#include "msgcore/api_status.h"

namespace msgcore {

bool set_api_status(uint32_t id, int status) {
  smsgw::link::ApiStatusRecord record;
  record.id = id;
  record.status = status;
  return update_api_status(record);
}

}  // namespace msgcore
