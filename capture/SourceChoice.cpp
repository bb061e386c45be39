// Which source takes the screenshots, decided from the display that this
// process runs on.
#include "PortalSource.h"
#include "ScreencopySource.h"
#include "X11Source.h"

#include <QGuiApplication>

std::unique_ptr<ScreenSource> ScreenSource::forThisDisplay()
{
    const QString platform = QGuiApplication::platformName();
    bool wayland = platform.startsWith(QLatin1String("wayland"));
    auto x11 = std::make_unique<X11Source>();
    // An X display that XWayland serves shows only X programs: the desktop
    // itself belongs to the Wayland compositor.
    if (!wayland && platform == QLatin1String("xcb"))
        wayland = x11->isXWayland();
    if (!wayland)
        return x11;
    QString why;
    if (auto copy = ScreencopySource::connect(&why))
        return copy;
    return std::make_unique<PortalSource>();
}
