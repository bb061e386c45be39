#include "FolderLock.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

FolderLock::FolderLock(const QString &folder, int stopSignal)
    : fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (fd < 0) {
        error = errno;
        return;
    }
    const QDeadlineTimer deadline(waitMs);
    bool stopping = false;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        if (error != EWOULDBLOCK && error != EINTR)
            return;
        if (deadline.hasExpired() || stopping) {
            error = EWOULDBLOCK;
            stopped = stopping;
            return;
        }
        // One more try after a stop, so that a lock let go meanwhile is had.
        pollfd stop{stopSignal, POLLIN, 0};
        stopping = ::poll(&stop, 1, 10) > 0;
    }
    error = 0;
}

FolderLock::~FolderLock()
{
    if (fd >= 0)
        ::close(fd);
}

QString FolderLock::problem(const QString &what) const
{
    if (error == 0)
        return QString();
    if (stopped)
        return QStringLiteral("stopped while another program kept %1 locked").arg(what);
    if (error == EWOULDBLOCK)
        return QStringLiteral("another program kept %1 locked for %2 s")
            .arg(what)
            .arg(waitMs / 1000);
    return QStringLiteral("%1 cannot be locked: %2")
        .arg(what, QString::fromLocal8Bit(std::strerror(error)));
}
