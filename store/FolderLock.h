#pragma once

#include <QString>

// An advisory lock on a folder, for what is made or replaced there under a
// name of its own: such files come and go, so they cannot carry the lock. A
// holder that does not let go within waitMs, or before `stopSignal` (a
// descriptor, or -1) becomes readable, is waited for no longer.
class FolderLock
{
public:
    static constexpr int waitMs = 30000;

    explicit FolderLock(const QString &folder, int stopSignal = -1);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // Why the lock is not held, with `what` naming the folder for the
    // reader; empty when it is held.
    QString problem(const QString &what) const;

private:
    int fd;
    int error = 0; // EWOULDBLOCK: another holder kept it for waitMs
    bool stopped = false; // another holder kept it until the stop
};
