#pragma once

// The end notice of a run stays up for a while after the run (longer on
// desktops that keep it until it is dismissed); the notice tool leaves a
// listener beside it (showQ) for as long as it is up, holding a lock on
// $XDG_RUNTIME_DIR/vistrel/notice-GROUP, GROUP being its process group. A
// server takes a notice down for the connection that showed it on every
// desktop, so the listener is asked to close its own (SIGINT to its group)
// rather than the server to close an id.
namespace EarlierNotices {

// How long a notice taken down may still be seen: servers take it off at
// once (dunst, mako) or fade it out (xfce4-notifyd) within a few hundred ms.
inline constexpr int goneMs = 1000;

// Asks every listener of this session to take its notice down, and waits
// until each has done so (a few milliseconds), for two seconds at most or
// until `stopSignal` is readable. Whether there was a notice up.
bool takeDown(int stopSignal);

} // namespace EarlierNotices
