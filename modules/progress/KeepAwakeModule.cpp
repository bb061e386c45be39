#include "KeepAwakeModule.h"

#include "ScreenSaverInhibit.h"

extern "C" Q_DECL_EXPORT KeepAwake *vistrelKeepAwake()
{
    return new ScreenSaverInhibit;
}
