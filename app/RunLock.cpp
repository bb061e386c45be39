#include "RunLock.h"

#include "DeviceRoot.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace RunLock {

namespace {

// How long --stop waits for a run to finish its last file and end.
constexpr int endMs = 30000;

int heldFd = -1;
QString heldPath;

QString folder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/vistrel");
}

// The device root by its real path: one name for every way of writing it.
QString rootKey()
{
    const QString root = DeviceRoot::root();
    const QString real = root.isEmpty() ? QStringLiteral("/") : QFileInfo(root).canonicalFilePath();
    return QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(real), QCryptographicHash::Sha256)
            .toHex()
            .left(16));
}

// Whether the kernel says that process `pid` holds the flock on `fd`'s file:
// a process id read from a name alone could belong to anybody by now.
bool holds(pid_t pid, int fd)
{
    struct stat status
    {
    };
    if (fstat(fd, &status) != 0)
        return false;
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%lu", major(status.st_dev), minor(status.st_dev),
                  ulong(status.st_ino));
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // "1: FLOCK ADVISORY WRITE 1234 fd:01:5678 0 EOF"; waiters have "->".
        if (fields.size() >= 6 && fields.at(1) == "FLOCK" && fields.at(5) == file &&
            fields.at(4).toLongLong() == pid)
            return true;
    }
    return false;
}

} // namespace

bool hold()
{
    const QString dir = folder();
    if (dir.isEmpty() || (!QDir().mkpath(dir)))
        return false;
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    heldPath = dir + QLatin1Char('/') + rootKey() + QLatin1Char('-') + QString::number(getpid()) +
               QStringLiteral(".lock");
    const QByteArray name = QFile::encodeName(heldPath);
    heldFd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (heldFd >= 0 && flock(heldFd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (heldFd >= 0)
        ::close(heldFd);
    heldFd = -1;
    heldPath.clear();
    return false;
}

void release()
{
    if (heldFd < 0)
        return;
    // The name goes now; the lock itself stays until the process has ended,
    // so that --stop waits for the end of the process, not of its run.
    ::unlink(QFile::encodeName(heldPath).constData());
    heldPath.clear();
}

bool stopAll(QString *message)
{
    const QString dir = folder();
    const QString prefix = rootKey() + QLatin1Char('-');
    QList<int> stopped; // the lock files of the runs asked to stop
    const QStringList names =
        dir.isEmpty() ? QStringList()
                      : QDir(dir).entryList({prefix + QStringLiteral("*.lock")}, QDir::Files);
    for (const QString &name : names) {
        bool ok = false;
        const pid_t pid = pid_t(name.mid(prefix.size()).chopped(5).toInt(&ok));
        const QByteArray path = QFile::encodeName(dir + QLatin1Char('/') + name);
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Nobody holds it: a run that was killed left it behind.
            ::unlink(path.constData());
            ::close(fd);
        } else if (ok && pid > 0 && holds(pid, fd) && ::kill(pid, SIGTERM) == 0) {
            stopped.append(fd);
        } else {
            ::close(fd);
        }
    }
    // The lock is released when the run's process has ended.
    const QDeadlineTimer deadline(endMs);
    int ended = 0;
    for (const int fd : std::as_const(stopped)) {
        while (flock(fd, LOCK_EX | LOCK_NB) != 0 && !deadline.hasExpired())
            QThread::msleep(20);
        ended += deadline.hasExpired() ? 0 : 1;
        ::close(fd);
    }
    const QString root = DeviceRoot::root().isEmpty() ? QStringLiteral("/") : DeviceRoot::root();
    if (stopped.isEmpty())
        *message = QStringLiteral("no run in progress for %1").arg(root);
    else if (ended < stopped.size())
        *message = QStringLiteral("asked %1 run(s) for %2 to stop; not all have ended yet")
                       .arg(stopped.size())
                       .arg(root);
    else
        *message = QStringLiteral("stopped the run in progress for %1").arg(root);
    return !stopped.isEmpty() && ended == stopped.size();
}

} // namespace RunLock
