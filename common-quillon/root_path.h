// Where the appliance's files live. Every absolute path of the appliance is
// written in the code as the appliance knows it ("/var/run/LD_FIFO") and
// opened through root_path(), which puts $SMSGW_ROOT in front. An empty or
// unset SMSGW_ROOT gives the real paths of the unit; a test or demo root
// keeps a whole appliance inside one directory.
//
// Paths that travel between programs (requests, datagrams, job names, record
// files) are always appliance paths: only the program that opens one calls
// root_path() on it.
#pragma once

#include <string>
#include <string_view>

namespace smsgw {

// The root directory ("" on the appliance), read once from SMSGW_ROOT with
// any trailing slashes removed.
const std::string& root_dir();

// True when a root is set.
bool has_root();

// appliance_path with the root in front. /proc/..., /dev/null, relative
// paths and paths already below the root are returned unchanged, so a
// library that prefixes the paths it is given may be handed either form.
// The shared libraries (cli_common_api, parsing) take appliance paths and
// prefix them themselves.
std::string root_path(std::string_view appliance_path);

// The appliance path of a path that may carry the root in front: the
// inverse of root_path() for paths below the root, unchanged otherwise.
std::string strip_root(std::string_view path);

// Re-reads SMSGW_ROOT; for tests that change the variable at run time.
void reload_root_for_tests();

}  // namespace smsgw
