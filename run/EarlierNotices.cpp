#include "EarlierNotices.h"

#include "RunLock.h"

#include <QDeadlineTimer>
#include <QList>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

namespace EarlierNotices {

namespace {

constexpr int endMs = 2000;
const QByteArray prefix = "notice-";

} // namespace

bool takeDown(int stopSignal)
{
    const int folder = RunLock::openSessionFolder();
    if (folder < 0)
        return false;
    QList<int> asked; // the lock files of the listeners asked to end
    for (const QByteArray &name : RunLock::entries(folder)) {
        bool ok = false;
        const pid_t group = pid_t(name.mid(prefix.size()).toInt(&ok));
        if (!name.startsWith(prefix) || !ok || group <= 1)
            continue;
        const int fd =
            ::openat(folder, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        // A lock that is held proves the listener alive, and with it its
        // group: a group's number is not given to another while one of its
        // processes lives. One that nobody holds is a leftover.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlinkat(folder, name.constData(), 0);
            ::close(fd);
        } else if (::kill(-group, SIGINT) == 0) {
            asked.append(fd);
        } else {
            ::close(fd);
        }
    }
    ::close(folder);
    // The listener ends once the server has taken its notice down.
    const QDeadlineTimer deadline(endMs);
    for (const int fd : std::as_const(asked)) {
        while (flock(fd, LOCK_EX | LOCK_NB) != 0 && !deadline.hasExpired()) {
            pollfd stop{stopSignal, POLLIN, 0};
            if (::poll(&stop, stopSignal >= 0 ? 1 : 0, 20) > 0)
                break;
        }
        ::close(fd);
    }
    return !asked.isEmpty();
}

} // namespace EarlierNotices
