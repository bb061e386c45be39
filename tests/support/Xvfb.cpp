/*
 * Starts an Xvfb that picks its own display number and reports it through a pipe. The constructor
 * blocks until the number has arrived, the server has closed the pipe or the wait times out; only
 * a complete number sets the display's name. The server's standard error goes to a temporary log,
 * which whyNot() quotes and the destructor removes.
 */
#include "Xvfb.h"

#include "TempRoot.h"

#include <QByteArray>
#include <QByteArrayList>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

Xvfb::Xvfb(QSize size, const QStringList &arguments) : screenSize(size)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    // Xvfb writes the number it chose to descriptor 3 (-displayfd).
    const int writeEnd = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    close(fds[1]);
    QByteArray geometry =
        QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height()) + "x24";
    QByteArrayList words = {"Xvfb",   "-displayfd", "3",   "-screen", "0",
                            geometry, "-nolisten",  "tcp", "-noreset"};
    for (const QString &argument : arguments)
        words.append(argument.toLocal8Bit());
    // These pointers lead into the buffers of `words`, which must stay unchanged until the spawn.
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, writeEnd, 3);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    logPath = "/tmp/xvfb-log-XXXXXX";
    // mkostemp() replaces the Xs in place, so logPath then holds the file's real name.
    const int log = mkostemp(logPath.data(), O_CLOEXEC);
    if (log >= 0) {
        posix_spawn_file_actions_adddup2(&files, log, 2);
    } else {
        logPath.clear();
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    }
    const int started = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    // With this copy left open, a server that dies early would cause no end of file, and the read
    // below would wait out its time.
    close(writeEnd);
    if (log >= 0)
        close(log);
    if (started != 0) {
        pid = -1;
        close(fds[0]);
        return;
    }
    QByteArray number;
    pollfd readable{fds[0], POLLIN, 0};
    char c = 0;
    // The 20 s count anew for each byte. Only the newline shows that the number is whole: "99\n"
    // gives ":99", while "9" and then end of file gives no name.
    while (poll(&readable, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (c == '\n' && !number.isEmpty())
        name = QLatin1Char(':') + QString::fromLatin1(number);
}

Xvfb::~Xvfb()
{
    stop();
    if (!logPath.isEmpty())
        unlink(logPath.constData());
}

void Xvfb::stop()
{
    // After a first stop() or a failed start pid is -1, and kill(-1) would signal every process
    // the user may signal.
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

QString Xvfb::whyNot() const
{
    if (isRunning())
        return QString();
    const QByteArray said = TempRoot::readFile(QString::fromLocal8Bit(logPath));
    return pid < 0
               ? QStringLiteral("Xvfb could not be started (is it installed?)")
               : QStringLiteral("Xvfb did not come up; it said:\n") + QString::fromLocal8Bit(said);
}
