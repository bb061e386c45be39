#include "BenchSupport.h"
#include "Measure.h"
#include "Modes.h"
#include "ProcessServices.h"
#include "Shooter.h"
#include "SourceChoice.h"
#include "TimedStep.h"

#include <QTemporaryDir>

#include <cstdio>

namespace Bench {

// Steps of a run one after the other, `pauseMs` apart, with where their time
// went: for work on the encoder, under a profiler or by hand.
int steps(int count, int pauseMs)
{
    setUpRunHeap();
    Shooter shooter(SourceChoice::forThisDisplay());
    shooter.prepare(pauseMs);
    QTemporaryDir work;
    const QString file = work.filePath(QStringLiteral("step.png"));
    QMap<QString, QList<double>> t;
    QString why;
    for (int step = 0; step < count; ++step) {
        if (timedStep(shooter, file, QStringLiteral("step"), t, &why, useconds_t(pauseMs) * 1000)
                .isEmpty())
            return std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(why)), 1;
    }
    QStringList cells{screenSize(), QString::number(coreCount())};
    for (const char *key : {"step", "grab", "wait", "filters", "deflate", "rest", "write"})
        cells << QStringLiteral("%1 %2").arg(QLatin1String(key),
                                             ms(Measure::percentile(t[QLatin1String(key)], 50)));
    row(cells);
    return 0;
}

} // namespace Bench
