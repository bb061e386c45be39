#pragma once

#include <QSize>

class ScreenSource;

// The sources that talk to the desktop over the session bus (the desktop
// portal, KWin) live in a module beside the program, vistrel-bus-sources.so: only
// the runs that need them load Qt D-Bus and libpng. Both sides include this.
struct BusSourcesModule
{
    static constexpr char file[] = "vistrel-bus-sources.so";
    static constexpr char entry[] = "vistrelBusSource";
    // The source of that name, one of the rows in this module (SourceTable.h),
    // owned by the caller; null for any other name. `desktop` is the desktop's size in
    // pixels, where it is known.
    using Entry = ScreenSource *(const char *name, QSize desktop);
};

extern "C" BusSourcesModule::Entry vistrelBusSource;
