#include "HandsetProgram.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace HandsetProgram {

namespace {

// Where the program `name` lies on PATH, as execvp() would find it; `name`
// itself when it holds a '/', empty when it is found nowhere.
QByteArray onPath(const QByteArray &name)
{
    if (name.contains('/'))
        return name;
    const QByteArray path = qgetenv("PATH");
    for (const QByteArray &folder : path.split(':')) {
        // An empty entry stands for the working folder.
        const QByteArray candidate = (folder.isEmpty() ? QByteArray(".") : folder) + '/' + name;
        struct stat status
        {
        };
        if (::stat(candidate.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::access(candidate.constData(), X_OK) == 0)
            return candidate;
    }
    return QByteArray();
}

// This process's environment, with the NAME=VALUE entries of `extra` over it.
std::vector<char *> environmentWith(QByteArrayList &extra)
{
    std::vector<char *> all;
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray name = QByteArray(*entry).split('=').constFirst() + '=';
        if (std::none_of(extra.cbegin(), extra.cend(),
                         [&](const QByteArray &set) { return set.startsWith(name); }))
            all.push_back(*entry);
    }
    for (QByteArray &set : extra)
        all.push_back(set.data());
    all.push_back(nullptr);
    return all;
}

pid_t spawn(const char *path, std::vector<char *> &argv, std::vector<char *> &envp)
{
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    // What it prints goes to standard error: standard output may carry a
    // screenshot (--output -) or a script's data.
    posix_spawn_file_actions_adddup2(&files, 2, 1);

    // The program starts with no signal blocked and the usual dispositions,
    // whatever the toolkit set up in this process, in a process group of its
    // own, so that it can be ended with what it started.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                        POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    const int started = posix_spawn(&pid, path, &files, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    errno = started;
    return started == 0 ? pid : -1;
}

} // namespace

pid_t start(const QByteArray &program, const QByteArrayList &arguments, bool searchPath,
            const QByteArrayList &environment)
{
    // Found first, so that the shell below is handed the file itself, not a
    // bare name that it would look for in the working folder.
    QByteArray path = searchPath ? onPath(program) : program;
    if (path.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    QByteArray name = program;
    QByteArrayList args = arguments; // argv wants writable strings
    std::vector<char *> argv{name.data()};
    for (QByteArray &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    QByteArrayList extra = environment;
    std::vector<char *> envp = environmentWith(extra);

    const pid_t pid = spawn(path.constData(), argv, envp);
    if (pid >= 0 || errno != ENOEXEC)
        return pid;
    // A file that is no executable format: a shell script without its "#!"
    // line, which the shell runs itself.
    char shell[] = "/bin/sh";
    argv[0] = path.data();
    argv.insert(argv.begin(), shell);
    return spawn(shell, argv, envp);
}

int wait(pid_t pid, int ms)
{
    if (pid < 0)
        return -1;
    // Readable once the child has ended, so that its end is seen at once.
    const int ended = int(::syscall(SYS_pidfd_open, pid, 0));
    const QDeadlineTimer deadline(ms);
    int status = 0, result = -1;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (done < 0 && errno != EINTR)
            break;
        const qint64 left = deadline.remainingTime();
        if (left <= 0) {
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        if (ended >= 0) {
            pollfd fd{ended, POLLIN, 0};
            ::poll(&fd, 1, int(std::min<qint64>(left, 1000)));
        } else {
            // Kernels before 5.3 have no process descriptors.
            usleep(useconds_t(std::min<qint64>(left, 10)) * 1000);
        }
    }
    if (ended >= 0)
        ::close(ended);
    return result;
}

int run(const QByteArray &program, const QByteArrayList &arguments, bool searchPath,
        const QByteArrayList &environment)
{
    return wait(start(program, arguments, searchPath, environment));
}

} // namespace HandsetProgram
