// One page run: the trace file, the argument string, the direct send
// request, and the template with its tags filled in.
#pragma once

#include <string>
#include <vector>

#include "web/pagegen/servers.h"

namespace pagegen {

// Records the invocation in /var/run/page_gen_test ("argc - %d" and every
// argument).
void trace_invocation(const std::vector<std::string>& argv);

// The whole output for template path `path` (an appliance path) and the
// page parameters, with the servers of the unit (or the given ones).
std::string generate_page(const std::string& path, const std::vector<std::string>& params,
                          Servers* servers = nullptr);

}  // namespace pagegen
