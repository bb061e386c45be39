#include "BenchSupport.h"
#include "ChangingWindow.h"
#include "Measure.h"
#include "Modes.h"
#include "ProcessServices.h"
#include "Shooter.h"
#include "SourceChoice.h"
#include "TimedStep.h"
#include "X11Source.h"

#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace Bench {

// Steps of a run one after the other, `pauseMs` apart, with where their time
// went: for work on the encoder, under a profiler or by hand. With `changed`,
// the colours of the whole X screen are inverted in turn, so that every
// pixel changes from one step to the next.
int steps(int count, int pauseMs, bool changed)
{
    setUpRunHeap();
    Shooter shooter(SourceChoice::forThisDisplay());
    shooter.prepare(pauseMs);
    QTemporaryDir work;
    const QString file = work.filePath(QStringLiteral("step.png"));
    QMap<QString, QList<double>> t;
    QString why;
    std::unique_ptr<ChangingWindow> whole;
    if (changed) {
        X11Source screen;
        const Frame picture = screen.grab(&why);
        if (!picture.arrived(&why))
            return std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(why)), 1;
        whole = std::make_unique<ChangingWindow>(picture, QRect(QPoint(0, 0), picture.size()),
                                                 ChangingWindow::Change::Inverted);
    }
    for (int step = 0; step < count; ++step) {
        if (whole)
            whole->show(step % 2 == 1);
        if (timedStep(shooter, file, QStringLiteral("step"), t, &why, useconds_t(pauseMs) * 1000)
                .isEmpty())
            return std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(why)), 1;
    }
    QStringList cells{screenSize(), QString::number(coreCount())};
    for (const char *key :
         {"step", "grab", "wait", "compare", "filters", "deflate", "rest", "write"})
        cells << QStringLiteral("%1 %2").arg(QLatin1String(key),
                                             ms(Measure::percentile(t[QLatin1String(key)], 50)));
    row(cells);
    return 0;
}

} // namespace Bench
