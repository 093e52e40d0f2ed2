// Re-running a program inside fresh namespaces (in_namespaces.sh beside
// this file), for the benchmarks and demos that use the appliance's real
// ports, keys and process names and so must not share them with the host.
#pragma once

namespace smsgw::test {

// Called first in main. Outside the namespaces it runs this program again
// with the same arguments through in_namespaces.sh and does not return,
// unless that fails (false, the reason on standard error). Inside them (the
// second run) it returns true at once.
bool run_in_fresh_namespaces(int argc, char** argv);

}  // namespace smsgw::test
