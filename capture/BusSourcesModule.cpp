// The sources that need Qt D-Bus and libpng, which a process that grabs from
// X11 or through screen copy never loads.
#include "BusSourcesModule.h"

#include "KWinSource.h"
#include "PortalSource.h"

#include <cstring>

extern "C" Q_DECL_EXPORT ScreenSource *vistrelBusSource(const char *name, QSize desktop)
{
    if (std::strcmp(name, "portal") == 0)
        return new PortalSource(desktop);
    if (std::strcmp(name, "kwin") == 0)
        return new KWinSource(desktop);
    return nullptr;
}
