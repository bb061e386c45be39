#pragma once

#include <QString>
#include <QStringList>

// Why KWin keeps a program out of its screenshot interface. KWin 5.27 lets
// in a program whose desktop entry, found among the applications/ folders
// of KWin's own data folders (XDG_DATA_HOME, then XDG_DATA_DIRS, as KWin's
// environment has them), names the program's executable by its path and
// the interface in X-KDE-DBUS-Restricted-Interfaces. It reads an entry
// added while it runs at the next call; its data folders are those it
// started with.
namespace KWinAdmission {

// The entry that the installed program `program` comes with.
QString entryOf(const QString &program);

// KWin's data folders, from its environment (NAME=value lines).
QStringList dataFolders(const QStringList &environment);

// KWin's environment, from the process `pid`; this process's where that
// cannot be read.
QStringList environmentOf(qint64 pid);

// Why KWin refused `program`, whose own entry would be `entry`, with the
// data folders `folders`.
QString refusal(const QString &interface, const QString &program, const QString &entry,
                const QStringList &folders);

} // namespace KWinAdmission
