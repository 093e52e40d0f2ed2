// The library's static text buffer, shared by cli_prefix_to_netmask,
// cli_network_address and cli_get_address_field: each result stays valid
// until the next call of any of the three.
#pragma once

#include <cstddef>

namespace cm {

constexpr size_t result_buffer_size = 256;
char* result_buffer();

}  // namespace cm
