#pragma once

#include "ProgressModule.h"

class KeepAwake;

// The hold on the session's screen saver needs Qt D-Bus too: it lives in the
// module of the progress notification. Both sides include this.
struct KeepAwakeModule
{
    static constexpr const char *file = ProgressModule::file;
    static constexpr char entry[] = "vistrelKeepAwake";
    // A hold for as long as the object lives, owned by the caller.
    using Entry = KeepAwake *();
};

extern "C" KeepAwakeModule::Entry vistrelKeepAwake;
