/*
 * Gets the session's KeepAwake through the module file that KeepAwakeModule names.
 */
#include "KeepAwake.h"

#include "KeepAwakeModule.h"
#include "SessionModule.h"

std::unique_ptr<KeepAwake> KeepAwake::forThisSession()
{
    return fromSessionModule<KeepAwakeModule, KeepAwake>("the screen may blank during the run");
}
