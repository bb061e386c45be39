#pragma once

#include "KeepAwake.h"

#include <memory>

class BusThread;

// Holds the session's screen saver off through the bus: the freedesktop
// interface (KDE, GNOME's settings daemon, xscreensaver, ...), or GNOME's
// session manager where only that is there. Both let go of a hold when its
// caller leaves the bus, so a run that is killed leaves none behind. The run
// never waits for the bus: the hold is taken and given back on a thread of
// its own.
class ScreenSaverInhibit : public KeepAwake
{
public:
    ScreenSaverInhibit();
    ~ScreenSaverInhibit() override;

    struct Hold;

private:
    BusThread *bus; // deleted once it ends (BusThread::finish)
    std::shared_ptr<Hold> hold;
};
