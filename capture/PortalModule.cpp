// The desktop portal's source as a module: it needs Qt D-Bus and libpng,
// which a process that grabs from X11 or through screen copy never loads.
#include "PortalSource.h"

extern "C" Q_DECL_EXPORT ScreenSource *vistrelPortalSource()
{
    return new PortalSource; // owned by the caller
}
