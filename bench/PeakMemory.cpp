/*
 * Runs the program to its end with 1 shot, then with 15, and prints each peak and the growth
 * between them.
 */
#include "BenchSupport.h"
#include "Measure.h"
#include "Modes.h"

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>

namespace Bench {

namespace {

long runPeakKiB(const QString &program, const QStringList &args)
{
    const pid_t pid = Measure::start(program, args);
    int status = 0;
    rusage usage{};
    // wait4 reports on the child it reaps, so one run's peak cannot carry into the next; a
    // non-zero status covers death by a signal too.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || status != 0)
        return -1;
    return usage.ru_maxrss;
}

} // namespace

int memory(const QString &vistrel)
{
    const QString size = screenSize();
    const auto run = [&](int shots) {
        return runPeakKiB(vistrel, {"--shots", QString::number(shots), "--interval", "0"});
    };
    const long one = run(1);
    const long fifteen = run(15);
    if (one < 0 || fifteen < 0)
        return std::fprintf(stderr, "a run failed\n"), 1;
    row({size, mib(double(one)), mib(double(fifteen)), mib(double(fifteen - one), 2)});
    return 0;
}

} // namespace Bench
