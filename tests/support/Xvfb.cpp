#include "Xvfb.h"

#include <QByteArray>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

Xvfb::Xvfb(QSize size) : screenSize(size)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    // Xvfb writes the number it chose to descriptor 3 (-displayfd).
    const int writeEnd = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    close(fds[1]);
    QByteArray geometry =
        QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height()) + "x24";
    char program[] = "Xvfb";
    char displayfd[] = "-displayfd", three[] = "3", screen[] = "-screen", zero[] = "0";
    char nolisten[] = "-nolisten", tcp[] = "tcp", noreset[] = "-noreset";
    char *argv[] = {program,         displayfd, three, screen,  zero,
                    geometry.data(), nolisten,  tcp,   noreset, nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, writeEnd, 3);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    const int started = posix_spawnp(&pid, program, &files, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    close(writeEnd);
    if (started != 0) {
        pid = -1;
        close(fds[0]);
        return;
    }
    QByteArray number;
    pollfd readable{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&readable, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (c == '\n' && !number.isEmpty())
        name = QLatin1Char(':') + QString::fromLatin1(number);
}

Xvfb::~Xvfb()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}
