#include "BenchSupport.h"
#include "Measure.h"
#include "Modes.h"

#include <QDateTime>
#include <QFile>

#include <cstdio>

namespace Bench {

// The alert stand-in logs the moment it starts, just after each file has its
// name. Shot k is planned one interval after the alert of shot k-1 ended (the
// first: one interval after the start); what comes later than the plan is the
// step itself plus the error of the wait.
int timing(const QString &vistrel, const QString &log)
{
    const QString size = screenSize();
    QFile::remove(log);
    const double begin = double(QDateTime::currentMSecsSinceEpoch());
    if (Measure::runMs(vistrel, {"--shots", "5", "--interval", "5"}) < 0)
        return std::fprintf(stderr, "the timed run failed\n"), 1;
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return std::fprintf(stderr, "no alert log\n"), 1;
    QStringList cells{size};
    double planned = begin + 5000;
    for (const QByteArray &line : file.readAll().trimmed().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        const double landed = f.value(0).toDouble() / 1e6, ended = f.value(1).toDouble() / 1e6;
        cells << QStringLiteral("+%1").arg(ms(landed - planned));
        planned = ended + 5000;
    }
    row(cells);
    return 0;
}

} // namespace Bench
