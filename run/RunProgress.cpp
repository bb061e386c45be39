/*
 * Gets a run's progress display through the module ProgressModule describes, so this code needs no
 * Qt D-Bus itself.
 */
#include "RunProgress.h"

#include "ProgressModule.h"
#include "SessionModule.h"

std::unique_ptr<RunProgress> RunProgress::forThisSession(int times, const QStringList &texts)
{
    return fromSessionModule<ProgressModule, RunProgress>("the run's progress is not shown", times,
                                                          texts);
}
