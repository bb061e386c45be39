/*
 * Picks what keeps the screen awake during a run: the module's object, or a plain KeepAwake when
 * there is no session bus or the module gives no entry.
 */
#include "KeepAwake.h"

#include "KeepAwakeModule.h"
#include "ProgramModule.h"
#include "SessionBus.h"

#include <cstdio>

std::unique_ptr<KeepAwake> KeepAwake::forThisSession()
{
    if (!sessionBusKnown())
        return std::make_unique<KeepAwake>();
    QString why;
    const auto make = ProgramModule::entry<KeepAwakeModule>(&why);
    if (!make) {
        std::fprintf(stderr, "vistrel: the screen may blank during the run: %s\n",
                     why.toLocal8Bit().constData());
        return std::make_unique<KeepAwake>();
    }
    // make() hands over a raw pointer, owned from here on.
    return std::unique_ptr<KeepAwake>(make());
}
