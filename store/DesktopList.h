#pragma once

#include <QString>
#include <QStringList>

// XDG_CURRENT_DESKTOP is a list of desktop names separated by ':', the most
// specific first ("Phosh:GNOME", "ubuntu:GNOME").
namespace DesktopList {

// Whether the list `desktops` holds the name `one`, in any case.
inline bool names(const QString &desktops, const QString &one)
{
    return desktops.split(QLatin1Char(':')).contains(one, Qt::CaseInsensitive);
}

} // namespace DesktopList
