// The state of the configuration manager that outlives one request. All
// other state is in files.
#pragma once

#include <string>

namespace confsh {

struct Context {
  // The port check of the send interfaces: a rejected port also suppresses
  // the next status change, which the web form sends after the port.
  bool port_check_failed = false;
  // The first line of /var/run/model-no, read at start.
  std::string model;
};

// Reads the model record into a fresh context.
Context make_context();

}  // namespace confsh
