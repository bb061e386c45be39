#pragma once

// Whether this process has a session bus to ask: its address is set, or the
// user's runtime folder holds the bus socket that libdbus would find there.
// Without one, libdbus would try to start a bus of its own, which takes time
// and helps nobody.
bool sessionBusKnown();
