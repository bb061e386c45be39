#pragma once

#include <QStringList>

// Servers that a test runs as root (compositors, desktops) run as the user
// nobody instead, as they would for a user; as another user they run as that
// user.
namespace Nobody {

bool asRoot();
// What to put before a command so that it runs as nobody: nothing unless
// this process runs as root.
QStringList prefix();
// Gives `path` to nobody, where this process runs as root; `recursive` takes
// everything in it too (links themselves, not what they lead to).
void give(const QString &path, bool recursive = false);

} // namespace Nobody
