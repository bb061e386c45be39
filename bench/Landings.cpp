#include "Landings.h"

#include "HandsetProgram.h"
#include "Measure.h"
#include "OneCore.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <optional>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Bench {

namespace {

// Wall-clock ms less monotonic ms, now: the alert's log is on the wall clock.
double wallLessMonotonicMs()
{
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    return wall.tv_sec * 1000.0 + wall.tv_nsec / 1e6 - Measure::nowMs();
}

} // namespace

bool watchLandings(const QString &program, const QStringList &args, const QString &folder,
                   const QString &alertLog, bool oneCore, const std::function<void()> &landed,
                   Landings *landings, QString *why)
{
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || inotify_add_watch(watch, QFile::encodeName(folder).constData(),
                                       IN_MOVED_TO | IN_CREATE) < 0) {
        *why = QStringLiteral("cannot watch %1: %2")
                   .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        if (watch >= 0)
            close(watch);
        return false;
    }
    const qint64 logBefore = QFile(alertLog).size();
    const double offset = wallLessMonotonicMs();
    pid_t child = 0;
    {
        // The child keeps the core it was started on; the watch does not.
        std::optional<OneCore> pinned;
        if (oneCore)
            pinned.emplace();
        child = Measure::start(program, args);
    }
    *landings = {};
    // Events are read as they come, and timed on waking: the kernel gives
    // them no time of their own.
    alignas(inotify_event) char buffer[sizeof(inotify_event) + NAME_MAX + 1];
    int status = -1;
    // A run of shots takes far longer than a handset program may.
    const double deadline = Measure::nowMs() + 600000;
    for (bool running = child > 0; running;) {
        pollfd ready{watch, POLLIN, 0};
        poll(&ready, 1, 20);
        const double now = Measure::nowMs();
        for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
            for (char *at = buffer; at < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                // A hidden name is a file still being written.
                if (event->len > 0 && event->name[0] != '.') {
                    landings->landed << now;
                    landed();
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
        running = waitpid(child, &status, WNOHANG) == 0;
        if (running && now > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            running = false;
        }
    }
    close(watch);
    if (child <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *why = QStringLiteral("%1 failed").arg(program);
        return false;
    }
    QFile log(alertLog);
    if (!log.open(QIODevice::ReadOnly) || !log.seek(logBefore)) {
        *why = QStringLiteral("no alert log at %1").arg(alertLog);
        return false;
    }
    for (const QByteArray &line : log.readAll().trimmed().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 2)
            landings->alertEnded << f[1].toDouble() / 1e6 - offset;
    }
    return true;
}

} // namespace Bench
