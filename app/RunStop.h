#pragma once

// Ends a running series of shots cleanly: SIGTERM, SIGINT, `vistrel --stop`
// (which sends SIGTERM) and the progress notification's Stop all come here.
// The run checks requested() between steps and waits on fd(), so a wait in
// progress ends at once while a file being written is finished first.
namespace RunStop {

// Installs the handlers for SIGTERM and SIGINT. Call once, before the run.
void install();

// Asks the run to end. Safe to call from a signal handler or any thread.
void request();

bool requested();

// Readable once a stop has been requested; -1 before install().
int fd();

} // namespace RunStop
