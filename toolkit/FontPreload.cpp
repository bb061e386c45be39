#include "FontPreload.h"

#include <fontconfig/fontconfig.h>

// FcInit keeps the configuration it loads as the process's current one, and
// is safe to call from any thread; a later call returns at once.
FontPreload::FontPreload() : worker([] { FcInit(); }) {}

FontPreload::~FontPreload()
{
    wait();
}

void FontPreload::wait()
{
    if (worker.joinable())
        worker.join();
}
