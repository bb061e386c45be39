#pragma once

#include "ScreenSource.h"
#include "SourceTable.h"

#include <QSize>

#include <memory>

// How each source is made is said in the source's own file, by a static
// Registration there: it takes effect when that code is loaded, the program's
// own sources as it starts, the bus sources' as their module is loaded.
// SourceChoice::make() asks here, so that no list of sources but the table
// needs to know each one.
namespace SourceChoice {

// Makes a source; `desktop` is the desktop's size in pixels, where it is known.
using Factory = std::unique_ptr<ScreenSource> (*)(QSize desktop);

struct Registration
{
    // The first factory for a kind holds: a test that links a bus source
    // and then loads the module makes it with the code it linked.
    Registration(Kind kind, Factory factory);
};

// The factory registered for `kind`; null while its code is not loaded.
Factory factoryOf(Kind kind);

} // namespace SourceChoice
