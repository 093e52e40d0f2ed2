// SIGTERM ends the forwarder: its handler sets a flag, which every wait of
// the process checks, so that a push in progress stops at once, and writes a
// byte to a pipe that the loop watches, so that a signal that comes just
// before the loop waits still wakes it.
#pragma once

namespace forwarder {

// Installs the SIGTERM handler (without SA_RESTART, so waits are cut short).
void install_stop_handler();
// The pipe's read end: readable once SIGTERM arrived (-1 before the handler
// is installed).
int stop_fd();
// True once SIGTERM arrived (or request_stop() was called).
bool stop_requested();
// Asks for the same end as SIGTERM, from inside the process.
void request_stop();

}  // namespace forwarder
