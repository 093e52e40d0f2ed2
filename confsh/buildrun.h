// The running-configuration file /var/config/buildrun: one recorded command
// per line, so that the settings can be replayed at boot. A line's key is
// its first k words, k being the record key length of the command that
// wrote it. The file is only changed when it exists; it is never created.
#pragma once

#include <string>
#include <string_view>

#include "confsh/grammar.h"

namespace confsh {

inline constexpr const char* kBuildrunPath = "/var/config/buildrun";
inline constexpr const char* kBuildrunTmpPath = "/var/config/buildrun_tmp";

enum class RecordMode { set, edit, del };

// Set, edit or delete mode by the verb (a leading part of "set", "edit" or
// "del"; any other verb records as set).
RecordMode record_mode(std::string_view verb);

// True for "g", "ge" and "get": such commands are never recorded.
bool is_get_verb(std::string_view verb);

// The new content of buildrun after recording the command: lines that
// begin with the key are replaced (set, edit) or dropped (del); when none
// began with it, the new line is appended (not in delete mode).
std::string rewrite_buildrun(std::string_view old_content, unsigned key_length,
                             const Words& words);

// Records the command in /var/config/buildrun through buildrun_tmp and a
// rename. Nothing happens for a get, or when the file does not exist.
// False when the file exists but cannot be rewritten.
bool record_command(unsigned key_length, const Words& words);

}  // namespace confsh
