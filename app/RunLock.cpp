#include "RunLock.h"

#include "DeviceRoot.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace RunLock {

namespace {

// How long --stop waits for a run to finish its last file and end.
constexpr int endMs = 30000;

int heldFolder = -1;
QByteArray heldName;

// Where lock files may be, in the order a run tries them: the user's runtime
// folder as the session names it, as logind makes it, and one of the user's
// own in /tmp where there is neither. --stop looks in all of them, so that it
// finds a run however the two were started.
QStringList folders()
{
    const QString uid = QString::number(geteuid());
    QStringList all;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(QLatin1Char('/')))
        all << runtime + QStringLiteral("/vistrel");
    all << QStringLiteral("/run/user/%1/vistrel").arg(uid)
        << QStringLiteral("/tmp/vistrel-%1").arg(uid);
    all.removeDuplicates();
    return all;
}

// Opens `folder`, a folder of this user's that only they can enter, making it
// when it is missing; a link there is not followed. -1, with the reason in
// `why`, when it cannot be had.
int openFolder(const QString &folder, bool make, QString *why)
{
    const QByteArray name = QFile::encodeName(folder);
    if (make && ::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        *why = QStringLiteral("%1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status
    {
    };
    if (fd < 0 || ::fstat(fd, &status) != 0 || status.st_uid != geteuid()) {
        *why = fd < 0 ? QStringLiteral("%1: %2").arg(
                            folder, QString::fromLocal8Bit(std::strerror(
                                        errno == ELOOP || errno == ENOTDIR ? ENOTDIR : errno)))
                      : QStringLiteral("%1 belongs to another user").arg(folder);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    if ((status.st_mode & 077) != 0)
        ::fchmod(fd, 0700);
    return fd;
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

// The names of the files in `folder`.
QList<QByteArray> entries(int folder)
{
    QList<QByteArray> names;
    const int copy = ::dup(folder);
    DIR *dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0)
            ::close(copy);
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    return names;
}

// Opens the lock file `name` in `folder`, without following a link.
int openLockFile(int folder, const QByteArray &name)
{
    return ::openat(folder, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}

// Removes the lock files in `folder` whose lock nobody holds: killed runs
// left them.
void removeStale(int folder)
{
    for (const QByteArray &name : entries(folder)) {
        const int fd = openLockFile(folder, name);
        if (fd < 0)
            continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folder, name.constData(), 0);
        ::close(fd);
    }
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

// Makes this run's lock file in `folder`, locked before it has its name, so
// that a file under a lock file's name is never mistaken for a killed run's.
bool lockIn(int folder, const QByteArray &name)
{
    const QByteArray making = '.' + name + ".new";
    for (int tries = 0; tries < 10; ++tries) {
        const int fd = ::openat(folder, making.constData(),
                                O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST) {
            ::unlinkat(folder, making.constData(), 0); // a killed run of the same id left it
            continue;
        }
        if (fd < 0)
            return false;
        // Another run that removes stale files may take it first: then again.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::renameat(folder, making.constData(), folder, name.constData()) == 0)
            return true; // the descriptor stays open, and the lock with it
        ::close(fd);
    }
    return false;
}

} // namespace

bool hold()
{
    const QByteArray name =
        (rootKey() + QLatin1Char('-') + QString::number(getpid()) + QStringLiteral(".lock"))
            .toLatin1();
    QStringList problems;
    for (const QString &folder : folders()) {
        QString why;
        const int fd = openFolder(folder, true, &why);
        if (fd < 0) {
            problems << why;
            continue;
        }
        removeStale(fd);
        if (lockIn(fd, name)) {
            heldFolder = fd;
            heldName = name;
            return true;
        }
        problems << QStringLiteral("%1: %2").arg(folder,
                                                 QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
    }
    std::fprintf(stderr, "vistrel: vistrel --stop cannot find this run, as it has no lock: %s\n",
                 problems.join(QStringLiteral("; ")).toLocal8Bit().constData());
    return false;
}

void release()
{
    if (heldFolder < 0)
        return;
    // The name goes now; the lock itself stays until the process has ended,
    // so that --stop waits for the end of the process, not of its run.
    ::unlinkat(heldFolder, heldName.constData(), 0);
    heldName.clear();
}

bool stopAll(QString *message)
{
    const QByteArray prefix = (rootKey() + QLatin1Char('-')).toLatin1();
    QList<int> stopped; // the lock files of the runs asked to stop
    for (const QString &path : folders()) {
        QString why;
        const int folder = openFolder(path, false, &why);
        if (folder < 0)
            continue;
        for (const QByteArray &name : entries(folder)) {
            if (!name.startsWith(prefix) || !name.endsWith(".lock"))
                continue;
            bool ok = false;
            const pid_t pid = pid_t(name.mid(prefix.size()).chopped(5).toInt(&ok));
            const int fd = openLockFile(folder, name);
            if (fd < 0)
                continue;
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                // Nobody holds it: a run that was killed left it behind.
                ::unlinkat(folder, name.constData(), 0);
                ::close(fd);
            } else if (ok && pid > 0 && holds(pid, fd) && ::kill(pid, SIGTERM) == 0) {
                stopped.append(fd);
            } else {
                ::close(fd);
            }
        }
        ::close(folder);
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
