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
// asking. Elsewhere (weston, say) a backend may offer the interface that
// cannot serve the desktop, and never answer: one request before the first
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

enum class Step
{
    Shoot,    // take the shots as they come
    AskFirst, // take the user's answer before the first wait
    TryFirst, // take one picture before the first wait, quickly, or none at all
    Refused,  // no shot can be taken
};

// `stored` counts only where the desktop asks.
Step step(const QString &desktop, Stored stored);

} // namespace PortalPreflight
