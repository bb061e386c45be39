/*
 * Turns measured figures into table cells and prints the rows; it also reads the screen size and
 * usable cores, and compares images through an external process.
 */
#include "BenchSupport.h"

#include "Measure.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <sched.h>

namespace Bench {

void row(const QStringList &cells)
{
    std::printf("| %s |\n", qPrintable(cells.join(QStringLiteral(" | "))));
    std::fflush(stdout);
}

QString ms(double v)
{
    return v < 0 ? QStringLiteral("failed") : QString::number(v, 'f', 1) + QStringLiteral(" ms");
}

QString mib(double kib, int decimals)
{
    return QString::number(kib / 1024, 'f', decimals) + QStringLiteral(" MiB");
}

QString times(double ratio)
{
    return QString::number(ratio, 'f', 2) + QStringLiteral("x");
}

QString ratios(const QList<double> &a, const QList<double> &b)
{
    QList<double> r;
    // Rounds pair by index, and the longer list's surplus is dropped: 5 and 4 times give 4 ratios.
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        r << a[i] / b[i];
    return QStringLiteral("%1 (%2-%3)")
        .arg(times(Measure::percentile(r, 50)))
        .arg(Measure::percentile(r, 25), 0, 'f', 2)
        .arg(Measure::percentile(r, 75), 0, 'f', 2);
}

QString screenSize()
{
    const QSize size = QGuiApplication::primaryScreen()->size();
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

int coreCount()
{
    // Counts the affinity mask, so a process pinned to 2 of 8 cores gets 2.
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return CPU_COUNT(&set);
}

bool samePixels(const QString &a, const QString &b)
{
    QProcess compare;
    compare.start(QStringLiteral("compare"), {"-metric", "AE", a, b, "null:"});
    compare.waitForFinished(120000);
    // The metric, a count of differing pixels, goes to stderr; if compare cannot start, that is
    // empty and the result is false.
    return compare.exitCode() == 0 && compare.readAllStandardError().trimmed() == "0";
}

} // namespace Bench
