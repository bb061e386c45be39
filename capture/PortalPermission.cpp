/*
 * Decides from the desktop's name and the stored answer whether shots can start.
 */
#include "PortalPermission.h"

namespace PortalPermission {

Stored fromValues(const QStringList &values)
{
    // An empty list gives a null string here, hence Unknown.
    const QString first = values.value(0);
    if (first == QLatin1String("yes"))
        return Stored::Yes;
    if (first == QLatin1String("no"))
        return Stored::No;
    return Stored::Unknown;
}

bool asks(const QString &desktop)
{
    // Whole names are compared, so "ubuntu:GNOME" matches.
    return desktop.split(QLatin1Char(':')).contains(QLatin1String("GNOME"), Qt::CaseInsensitive);
}

Step step(const QString &desktop, Stored stored)
{
    // Checked first, so a stored "no" has no effect on other desktops.
    if (!asks(desktop))
        return Step::Shoot;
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

} // namespace PortalPermission
