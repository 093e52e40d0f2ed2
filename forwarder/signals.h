// SIGTERM ends the forwarder: its handler only sets a flag, which every
// wait of the process checks, so that a push in progress stops at once.
#pragma once

namespace forwarder {

// Installs the SIGTERM handler (without SA_RESTART, so waits are cut short).
void install_stop_handler();
// True once SIGTERM arrived (or request_stop() was called).
bool stop_requested();
// Asks for the same end as SIGTERM, from inside the process.
void request_stop();

}  // namespace forwarder
