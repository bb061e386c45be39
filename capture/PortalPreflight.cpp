#include "PortalPreflight.h"

namespace PortalPreflight {

namespace {

// The desktops whose portal backends take screenshots without asking.
const QStringList served{QStringLiteral("KDE"),     QStringLiteral("sway"),
                         QStringLiteral("wlroots"), QStringLiteral("Hyprland"),
                         QStringLiteral("river"),   QStringLiteral("Wayfire")};

bool names(const QString &desktop, const QString &one)
{
    return desktop.split(QLatin1Char(':')).contains(one, Qt::CaseInsensitive);
}

} // namespace

Stored fromValues(const QStringList &values)
{
    // Only the first value counts; an empty list gives Unknown.
    const QString first = values.value(0);
    if (first == QLatin1String("yes"))
        return Stored::Yes;
    if (first == QLatin1String("no"))
        return Stored::No;
    return Stored::Unknown;
}

bool asks(const QString &desktop)
{
    return names(desktop, QStringLiteral("GNOME"));
}

Step step(const QString &desktop, Stored stored)
{
    if (!asks(desktop)) {
        for (const QString &one : served) {
            if (names(desktop, one))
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
