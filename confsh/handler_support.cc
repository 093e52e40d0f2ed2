// Shared helpers of the handler files.
#include "confsh/handler_support.h"

#include <cstdlib>

namespace confsh {

int atoi_word(const std::string& w) { return std::atoi(w.c_str()); }

std::string initstrings_path(int index) {
  return "/var/config/mdm" + std::to_string(index) + "_initstrings";
}

}  // namespace confsh
