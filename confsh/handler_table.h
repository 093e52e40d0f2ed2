// The fixed table of 81 handlers. Its order is part of the interface with
// /etc/cmsemantics.conf: the n-th grammar line that is not a comment is
// bound to entry n, counting from 0.
#pragma once

#include <span>

#include "grammar.h"

namespace confsh {

inline constexpr size_t kHandlerCount = 81;

std::span<const HandlerEntry> handler_table();

// True for the handlers whose commands carry a password: they are never
// recorded in /var/config/buildrun, whatever their key length.
bool carries_password(const HandlerEntry* entry);

}  // namespace confsh
