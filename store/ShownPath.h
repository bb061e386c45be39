#pragma once

#include <QString>

// A path as the user would look for it: with the links on its way resolved,
// the home folder written "~", and no longer than a line of a notification.
namespace ShownPath {

// Most characters a path is shown with; a longer one keeps its end.
inline constexpr int longest = 48;

// `path`, a file or a folder, with its links resolved where it can be; a
// name that is no absolute path (such as "standard output") as it is.
QString of(const QString &path);

// `real` (a path without links) as shown to a user whose home is `home`.
QString shown(const QString &real, const QString &home);

} // namespace ShownPath
