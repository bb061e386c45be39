// The sources that need Qt D-Bus and libpng, which a process that grabs from
// X11 or through screen copy never loads. Each registers its factory as the
// module is loaded; the entry makes those of this module's rows.
#include "BusSourcesModule.h"

#include "SourceRegistry.h"

extern "C" Q_DECL_EXPORT ScreenSource *vistrelBusSource(const char *name, QSize desktop)
{
    const SourceChoice::SourceRow *row = SourceChoice::rowNamed(name);
    const SourceChoice::Factory make =
        row && row->inBusModule ? SourceChoice::factoryOf(row->kind) : nullptr;
    return make ? make(desktop).release() : nullptr;
}
