#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Who is running a series on this device root. Each run holds a lock file of
// its own in the session's runtime folder and in a folder found from the user
// id alone (so that --stop from another session finds it too), named after
// the device root and its process id, locked with flock for as long as the
// run lasts. A file whose lock nobody holds is
// a leftover of a killed run: it is never trusted, and any run removes it.
namespace RunLock {

// Takes this process's lock; it is released when the process ends. Returns
// false, and says so on standard error, when no folder for it can be used
// (the run goes on all the same).
bool hold();

// Removes this process's lock file at the end of its run; the lock is held
// until the process ends.
void release();

// Asks every run on this device root to stop and waits until each has ended.
// True when there was a run and every one has ended; `message` says what
// happened.
bool stopAll(QString *message);

// The session's folder for these files ($XDG_RUNTIME_DIR/vistrel), opened,
// where it is there and this user's; -1 elsewhere. Others that must be found
// by the next run of the session keep their lock files there too.
int openSessionFolder();
// The names of the files in the opened `folder`.
QList<QByteArray> entries(int folder);

} // namespace RunLock
