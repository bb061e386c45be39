#include "AtomicFile.h"

#include "FolderLock.h"
#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdio.h> // renameat2
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

namespace {

QString reason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// The temporary name carries the writer's process id, so that a later run can
// tell an abandoned file from one that another live process is still writing.
QByteArray tempTemplate(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    return QFile::encodeName(folder + QLatin1String(tempPrefix) + QString::number(getpid()) +
                             QLatin1Char('-') + name + QLatin1String(".XXXXXX"));
}

// Writes `data` to a new hidden temporary file beside `path`, with `mode`,
// flushed to the disk with `durable`. Returns its name, or an empty one with
// the error number in `err`.
QByteArray writeTemp(const QString &path, const QByteArray &data, mode_t mode, bool durable,
                     int *err)
{
    QByteArray temp = tempTemplate(path);
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return QByteArray();
    }
    *err = 0;
    errno = 0; // a write that moves nothing sets no errno: that is EIO below
    if (::fchmod(fd, mode) != 0 ||
        RegularFile::transfer(::pwrite, fd, data.constData(), data.size()) != data.size() ||
        (durable && ::fsync(fd) != 0))
        *err = errno != 0 ? errno : EIO;
    if (::close(fd) != 0 && *err == 0)
        *err = errno;
    if (*err != 0) {
        ::unlink(temp.constData());
        return QByteArray();
    }
    return temp;
}

mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool fail(QString *error, int err)
{
    if (error)
        *error = reason(err);
    return false;
}

} // namespace

bool write(const QString &path, const QByteArray &data, bool durable, QString *error)
{
    const QByteArray target = QFile::encodeName(path);
    struct stat old
    {
    };
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (exists && ::access(target.constData(), W_OK) != 0)
        return fail(error, errno);
    // Keep the mode of the file being replaced; a new file gets the usual one.
    int err = 0;
    const QByteArray temp =
        writeTemp(path, data, exists ? old.st_mode & 07777 : newFileMode(), durable, &err);
    if (temp.isEmpty())
        return fail(error, err);
    if (::rename(temp.constData(), target.constData()) != 0) {
        err = errno;
        ::unlink(temp.constData());
        return fail(error, err);
    }
    return true;
}

Created create(const QString &path, const QByteArray &data, bool durable, QString *error)
{
    const QByteArray target = QFile::encodeName(path);
    int err = 0;
    const QByteArray temp = writeTemp(path, data, newFileMode(), durable, &err);
    if (temp.isEmpty()) {
        fail(error, err);
        return Created::Failed;
    }
    // The rename fails where the name is taken. File systems without
    // RENAME_NOREPLACE get a hard link instead, which never replaces either.
    if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return Created::Written;
    err = errno;
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP)
        err = ::link(temp.constData(), target.constData()) == 0 ? 0 : errno;
    // Nor hard links (FUSE file systems such as exFAT's): the name is looked
    // at and the file renamed to it under a lock on the folder, which every
    // other writer of ours there takes as well. A process killed meanwhile
    // leaves only its temporary file, never an empty one under the name.
    if (err == EPERM || err == ENOSYS || err == ENOTSUP) {
        const FolderLock lock(QFileInfo(path).path());
        const QString problem = lock.problem(QStringLiteral("the folder"));
        if (!problem.isEmpty()) {
            ::unlink(temp.constData());
            if (error)
                *error = problem;
            return Created::Failed;
        }
        if (exists(path))
            err = EEXIST;
        else if (::rename(temp.constData(), target.constData()) == 0)
            return Created::Written;
        else
            err = errno;
    }
    ::unlink(temp.constData());
    if (err == 0)
        return Created::Written;
    if (err == EEXIST)
        return Created::Taken;
    fail(error, err);
    return Created::Failed;
}

bool syncFolder(const QString &folder)
{
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool exists(const QString &path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

void removeStale(const QString &folder)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList({QLatin1String(tempPrefix) + QLatin1Char('*')},
                                            QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString rest = name.mid(int(std::strlen(tempPrefix)));
        bool ok = false;
        const pid_t pid = pid_t(rest.section(QLatin1Char('-'), 0, 0).toInt(&ok));
        if (!ok || pid <= 0)
            continue;
        if (pid != getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
            QFile::remove(dir.filePath(name));
    }
}

} // namespace AtomicFile
