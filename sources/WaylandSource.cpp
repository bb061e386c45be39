#include "WaylandSource.h"

#include <cmath>

DesktopLayout WaylandSource::layout()
{
    DesktopLayout layout;
    layout.between = false;
    QString why;
    if (!wayland->refreshOutputs(&why))
        return layout;
    for (const auto &output : wayland->outputs()) {
        const QRect place = output->place();
        // xdg-output's logical size is whole, so the ratio of a fractional
        // scale is a little off (640 pixels at 1.5 are 426 logical ones):
        // the scale as the compositor's settings give it, in hundredths.
        const double scale = std::round(output->pixelScale() * 100) / 100;
        layout.monitors.push_back({output->name, place, scale});
        layout.desktop |= place;
    }
    return layout;
}
