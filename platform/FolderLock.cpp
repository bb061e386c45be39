#include "FolderLock.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FolderLock::FolderLock(const QString &folder)
    : fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (fd < 0) {
        error = errno;
        return;
    }
    const QDeadlineTimer deadline(waitMs);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        if (error != EWOULDBLOCK && error != EINTR)
            return;
        if (deadline.hasExpired()) {
            error = EWOULDBLOCK;
            return;
        }
        usleep(10000);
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
    if (error == EWOULDBLOCK)
        return QStringLiteral("another program kept %1 locked for %2 s")
            .arg(what)
            .arg(waitMs / 1000);
    return QStringLiteral("%1 cannot be locked: %2")
        .arg(what, QString::fromLocal8Bit(std::strerror(error)));
}
