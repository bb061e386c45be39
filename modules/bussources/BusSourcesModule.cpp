// The sources that need Qt D-Bus and libpng, which a process that grabs from
// X11 or through screen copy never loads.
#include "BusSourcesModule.h"

#include "KWinSource.h"
#include "PortalSource.h"

using SourceChoice::Kind;

extern "C" Q_DECL_EXPORT ScreenSource *vistrelBusSource(const char *name, QSize desktop)
{
    const SourceChoice::SourceRow *row = SourceChoice::rowNamed(name);
    if (!row || !row->inBusModule)
        return nullptr;
    switch (row->kind) {
    case Kind::KWin:
        return new KWinSource(desktop);
    case Kind::Portal:
        return new PortalSource(desktop);
    default:
        return nullptr;
    }
}
