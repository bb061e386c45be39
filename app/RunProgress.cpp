#include "RunProgress.h"

#include "ProgramModule.h"
#include "ProgressModule.h"
#include "SessionBus.h"

#include <cstdio>

std::unique_ptr<RunProgress> RunProgress::forThisSession(int times, const QStringList &texts)
{
    // The notification's code and Qt D-Bus are loaded only where a bus may
    // carry it (ProgressModule.cpp).
    if (!sessionBusKnown())
        return std::make_unique<RunProgress>();
    QString why;
    const auto make = ProgramModule::entry<ProgressModule>(&why);
    if (!make) {
        std::fprintf(stderr, "vistrel: the run's progress is not shown: %s\n",
                     why.toLocal8Bit().constData());
        return std::make_unique<RunProgress>();
    }
    return std::unique_ptr<RunProgress>(make(times, texts));
}
