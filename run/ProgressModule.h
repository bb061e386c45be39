#pragma once

#include <QStringList>

class RunProgress;

// The desktop notification of a run's progress is a module beside the
// program (vistrel-progress.so): it needs Qt D-Bus, which a run without a
// session bus never loads. Both sides include this.
struct ProgressModule
{
    static constexpr char file[] = "vistrel-progress.so";
    static constexpr char entry[] = "vistrelRunProgress";
    // The progress of a run of `times` shots, with the pack's progress texts,
    // owned by the caller; its Stop asks the run to end (RunStop).
    using Entry = RunProgress *(int times, const QStringList &texts);
};

extern "C" ProgressModule::Entry vistrelRunProgress;
