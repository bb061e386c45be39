#include "RunLock.h"

#include "DeviceRoot.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace RunLock {

namespace {

// How long --stop waits for a run to finish its last file and end.
constexpr int endMs = 30000;

QList<int> heldFolders;
QByteArray heldName;

// A place for lock files, and whether the folder it goes in may be made too.
struct Place
{
    QString folder;
    bool makeParent = false;
};

// The user's runtime folder as the session names it. A run keeps a lock
// there for the session's tools, but runs and --stop started from different
// sessions (a terminal, a service, sudo) see different ones.
QList<Place> sessionPlaces()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(QLatin1Char('/')))
        return {{runtime + QStringLiteral("/vistrel")}};
    return {};
}

// Places found from the user id alone, so that every run of the user keeps a
// lock where any --stop of theirs looks, in the order a run tries them: the
// runtime folder logind makes, one of the user's own in /tmp, and where that
// name was taken first by somebody else (anyone may make it), the cache
// folder in the home that the user database names, where nobody else can.
QList<Place> userPlaces()
{
    const QString uid = QString::number(geteuid());
    QList<Place> all{{QStringLiteral("/run/user/%1/vistrel").arg(uid)},
                     {QStringLiteral("/tmp/vistrel-%1").arg(uid)}};
    passwd entry{}, *found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
        entry.pw_dir[0] == '/')
        all.append({QFile::decodeName(entry.pw_dir) + QStringLiteral("/.cache/vistrel"), true});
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

} // namespace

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

int openSessionFolder()
{
    const QList<Place> places = sessionPlaces();
    QString why;
    return places.isEmpty() ? -1 : openFolder(places.constFirst().folder, false, &why);
}

namespace {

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

// Takes this run's lock in the first of `places` where it can be had, unless
// it holds one there already; says why not in `problems`.
bool lockInFirst(const QList<Place> &places, const QByteArray &name, QStringList *problems)
{
    for (const Place &place : places) {
        if (place.makeParent)
            ::mkdir(QFile::encodeName(QFileInfo(place.folder).path()).constData(), 0700);
        QString why;
        const int fd = openFolder(place.folder, true, &why);
        if (fd < 0) {
            *problems << why;
            continue;
        }
        struct stat status
        {
        };
        ::fstat(fd, &status);
        const bool held = std::any_of(heldFolders.cbegin(), heldFolders.cend(), [&](int other) {
            struct stat seen
            {
            };
            return ::fstat(other, &seen) == 0 && seen.st_dev == status.st_dev &&
                   seen.st_ino == status.st_ino;
        });
        if (held) {
            ::close(fd);
            return true;
        }
        removeStale(fd);
        if (lockIn(fd, name)) {
            heldFolders.append(fd);
            return true;
        }
        *problems << QStringLiteral("%1: %2").arg(place.folder,
                                                  QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
    }
    return false;
}

} // namespace

bool hold()
{
    heldName = (rootKey() + QLatin1Char('-') + QString::number(getpid()) + QStringLiteral(".lock"))
                   .toLatin1();
    QStringList problems;
    const bool inSession = lockInFirst(sessionPlaces(), heldName, &problems);
    if (lockInFirst(userPlaces(), heldName, &problems))
        return true;
    std::fprintf(stderr,
                 inSession
                     ? "vistrel: vistrel --stop from another session cannot find this run: %s\n"
                     : "vistrel: vistrel --stop cannot find this run, as it has no lock: %s\n",
                 problems.join(QStringLiteral("; ")).toLocal8Bit().constData());
    return inSession;
}

void release()
{
    // The names go now; the locks themselves stay until the process has
    // ended, so that --stop waits for the end of the process, not of its run.
    for (const int folder : std::as_const(heldFolders)) {
        ::unlinkat(folder, heldName.constData(), 0);
        ::close(folder);
    }
    heldFolders.clear();
}

bool stopAll(QString *message)
{
    const QByteArray prefix = (rootKey() + QLatin1Char('-')).toLatin1();
    QList<int> stopped;       // the lock files of the runs asked to stop
    QList<pid_t> stoppedPids; // a run has a lock file in more than one place
    for (const Place &place : sessionPlaces() + userPlaces()) {
        QString why;
        const int folder = openFolder(place.folder, false, &why);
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
            } else if (ok && pid > 0 && !stoppedPids.contains(pid) && holds(pid, fd) &&
                       ::kill(pid, SIGTERM) == 0) {
                stopped.append(fd);
                stoppedPids.append(pid);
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
