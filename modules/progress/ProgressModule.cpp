// The desktop notification of a run's progress as a module: it needs Qt
// D-Bus, which a run without a session bus never loads.
#include "ProgressModule.h"

#include "NotificationProgress.h"

extern "C" Q_DECL_EXPORT RunProgress *vistrelRunProgress(int times, const QStringList &texts)
{
    return new NotificationProgress(times, texts);
}
