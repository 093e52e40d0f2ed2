// The fixed table of 81 handlers. Its order is part of the interface with
// /etc/cmsemantics.conf: the n-th grammar line that is not a comment is
// bound to entry n, counting from 0.
#pragma once

#include <span>

#include "confsh/grammar.h"

namespace confsh {

inline constexpr size_t kHandlerCount = 81;

std::span<const HandlerEntry> handler_table();

// True for the handlers whose commands carry a password that cannot be
// left out of a replayed line: they are never recorded in
// /var/config/buildrun, whatever their key length. The SMTP password is
// among them, since "NULL" would empty it on replay; its settings live on in
// admin_email.conf.
bool carries_password(const HandlerEntry* entry);

// The words to record for a command: a push-server password is replaced by
// "NULL", which keeps the stored password when the line is replayed.
Words recorded_words(const HandlerEntry* entry, const Words& words);

}  // namespace confsh
