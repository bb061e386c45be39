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

// Readable once a stop has been requested (-1 when no pipe can be had). It
// is there before install(), for work started before the run to watch.
int fd();

} // namespace RunStop
