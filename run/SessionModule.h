#pragma once

#include "ProgramModule.h"
#include "SessionBus.h"

#include <QString>

#include <cstdio>
#include <memory>
#include <utility>

// What a run asks of the desktop session over the bus lives in a module
// (Qt D-Bus is loaded only where a bus may answer). This gives the object
// that `Module`'s entry makes of `arguments`, where a session bus is known;
// elsewhere, or where the module cannot be had, a `Base` that does nothing,
// and for the latter one line on standard error that starts with `without`.
template <typename Module, typename Base, typename... Arguments>
std::unique_ptr<Base> fromSessionModule(const char *without, Arguments &&...arguments)
{
    if (!sessionBusKnown())
        return std::make_unique<Base>();
    QString why;
    const auto make = ProgramModule::entry<Module>(&why);
    if (!make) {
        std::fprintf(stderr, "vistrel: %s: %s\n", without, why.toLocal8Bit().constData());
        return std::make_unique<Base>();
    }
    return std::unique_ptr<Base>(make(std::forward<Arguments>(arguments)...));
}
