/*
 * Spawns a program with its three standard streams on /dev/null and collects its exit status.
 * run() is start() followed at once by wait(). A caller that uses the halves owes each started pid
 * one wait(), or the ended child stays a zombie. A failed start gives -1, which wait() hands
 * straight back.
 */
#include "HandsetProgram.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace HandsetProgram {

pid_t start(const QByteArray &program, const QByteArrayList &arguments, bool searchPath)
{
    std::vector<char *> argv;
    // argv holds pointers into this copy and into args, so both must stay alive and unchanged
    // until the spawn call returns.
    QByteArray name = program;
    argv.push_back(name.data());
    QByteArrayList args = arguments; // argv wants writable strings
    for (QByteArray &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);

    // The program starts with no signal blocked and the usual dispositions,
    // whatever the toolkit set up in this process.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int started =
        searchPath ? posix_spawnp(&pid, name.constData(), &files, &attr, argv.data(), environ)
                   : posix_spawn(&pid, name.constData(), &files, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    return started == 0 ? pid : -1;
}

int wait(pid_t pid)
{
    // A negative pid must not reach waitpid(), where -1 means any child and could reap another
    // program's status.
    if (pid < 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A program ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run(const QByteArray &program, const QByteArrayList &arguments, bool searchPath)
{
    return wait(start(program, arguments, searchPath));
}

} // namespace HandsetProgram
