#pragma once

#include <QString>
#include <QStringList>

// What the portal source does before a run's first wait, by desktop.
//
// GNOME's portal asks the user the first time any program that is not
// sandboxed takes a screenshot, with the question "Allow Applications to
// Take Screenshots?", and keeps the answer in the permission store (table
// "screenshot", id "screenshot", under the empty name that stands for those
// programs). The question comes before the first wait, while the user looks.
//
// The portals of KDE and of the wlroots desktops serve screenshots without
// asking, where their backend is installed. Without it the portal hands the
// request to any backend that offers screenshots (xdg-desktop-portal 1.16),
// one for another desktop, which may never answer; elsewhere (weston, say)
// no backend is for the desktop at all. There one request before the first
// wait, with a short deadline, finds that out.
namespace PortalPreflight {

inline const QString storeTable = QStringLiteral("screenshot");
inline const QString storeId = QStringLiteral("screenshot");

enum class Stored
{
    Yes,
    No,
    Unknown, // no answer kept, or no store
};

// The answer in the store's values for programs that are not sandboxed.
Stored fromValues(const QStringList &values);

// Whether the portal of the desktop `desktop` (XDG_CURRENT_DESKTOP, a list
// split by colons) asks.
bool asks(const QString &desktop);

// The folders the portal reads its backends' files (*.portal) from.
QStringList backendFolders();

// The desktops that the backends in `folders` take screenshots for: the
// UseIn of each file whose Interfaces hold the screenshot's.
QStringList backendDesktops(const QStringList &folders);

// The package of the backend that takes screenshots on `desktop`, where it
// is one whose backend serves without asking; empty elsewhere.
QString backendPackage(const QString &desktop);

// Whether one of `backends` (as backendDesktops gives them) is for `desktop`.
bool hasBackend(const QString &desktop, const QStringList &backends);

enum class Step
{
    Shoot,    // take the shots as they come
    AskFirst, // take the user's answer before the first wait
    TryFirst, // take one picture before the first wait, quickly, or none at all
    Refused,  // no shot can be taken
};

// `stored` counts only where the desktop asks; `backends` are the desktops
// that the installed backends are for.
Step step(const QString &desktop, Stored stored, const QStringList &backends);

} // namespace PortalPreflight
