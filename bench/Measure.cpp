/*
 * Times other programs from outside: a run is a start and a wait between two readings of a
 * monotonic clock, and peak memory is read from procfs.
 */
#include "Measure.h"

#include "HandsetProgram.h"

#include <QFile>

#include <algorithm>
#include <ctime>

namespace Measure {

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    // A fractional rank: with four values, p = 25 gives 0.75, three quarters of the way from the
    // first to the second.
    const double at = p / 100 * double(values.size() - 1);
    const auto below = qsizetype(at);
    // At p = 100 there is no upper neighbour, so the last value serves as both.
    const qsizetype above = std::min(below + 1, values.size() - 1);
    return values.at(below) + (at - double(below)) * (values.at(above) - values.at(below));
}

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

pid_t start(const QString &program, const QStringList &args)
{
    QByteArrayList arguments;
    for (const QString &arg : args)
        arguments << arg.toLocal8Bit();
    return HandsetProgram::start(QFile::encodeName(program), arguments, true);
}

double runMs(const QString &program, const QStringList &args)
{
    const double begin = nowMs();
    // A whole run of shots takes far longer than a handset program may.
    if (HandsetProgram::wait(start(program, args), 600000) != 0)
        return -1;
    return nowMs() - begin;
}

long peakKiB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    // An exited process that has not been reaped has no VmHWM line and ends here.
    return -1;
}

} // namespace Measure
