#pragma once

#include <QString>
#include <QStringList>

// Whether the portal lets this program take screenshots without asking the
// user first. GNOME's asks the first time any program that is not sandboxed
// takes one, with the question "Allow Applications to Take Screenshots?",
// and keeps the answer in the permission store (table "screenshot", id
// "screenshot", under the empty name that stands for those programs).
// Other desktops' portals do not ask.
namespace PortalPermission {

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
    AskFirst, // take the answer before the run's first wait
    Refused,  // no shot can be taken
};

Step step(const QString &desktop, Stored stored);

} // namespace PortalPermission
