#include "PortalPreflight.h"

#include "DesktopList.h"

namespace PortalPreflight {

namespace {

// The desktops whose portal backends take screenshots without asking.
const QStringList served{QStringLiteral("KDE"),     QStringLiteral("sway"),
                         QStringLiteral("wlroots"), QStringLiteral("Hyprland"),
                         QStringLiteral("river"),   QStringLiteral("Wayfire")};

} // namespace

Stored fromValues(const QStringList &values)
{
    const QString first = values.value(0);
    if (first == QLatin1String("yes"))
        return Stored::Yes;
    if (first == QLatin1String("no"))
        return Stored::No;
    return Stored::Unknown;
}

bool asks(const QString &desktop)
{
    return DesktopList::names(desktop, QStringLiteral("GNOME"));
}

Step step(const QString &desktop, Stored stored)
{
    if (!asks(desktop)) {
        for (const QString &one : served) {
            if (DesktopList::names(desktop, one))
                return Step::Shoot;
        }
        return Step::TryFirst;
    }
    switch (stored) {
    case Stored::Yes:
        return Step::Shoot;
    case Stored::No:
        return Step::Refused;
    case Stored::Unknown:
        break;
    }
    return Step::AskFirst;
}

} // namespace PortalPreflight
