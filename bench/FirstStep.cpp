#include "AtomicFile.h"
#include "Measure.h"
#include "Modes.h"
#include "ProcessServices.h"
#include "Shooter.h"
#include "SourceChoice.h"

#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace Bench {

// The first step of a new process, as a run takes it: the source chosen and
// prepared, a wait of `waitMs` (none in `vistrel --shots 1 --interval 0`, the
// interval in a run from the window), then the step. Prints its time in ms.
int first(int waitMs)
{
    // A run's folder is there long before its first shot, except on a
    // device's very first run: the new folder is made durable now, or the
    // step's fsync would commit its making too.
    QTemporaryDir work;
    AtomicFile::syncFolder(work.path());
    setUpRunHeap();
    Shooter shooter(SourceChoice::forThisDisplay());
    const QString unusable = shooter.prepare(waitMs);
    if (!unusable.isEmpty())
        return std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(unusable)), 1;
    usleep(useconds_t(waitMs) * 1000);
    const QString file = work.filePath(QStringLiteral("first.png"));
    QString why;
    const double begin = Measure::nowMs();
    const QByteArray png = shooter.take(&why);
    const double taken = Measure::nowMs();
    if (png.isEmpty() || AtomicFile::create(file, png, true, &why) != AtomicFile::Created::Written)
        return std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(why)), 1;
    const Shooter::Timing &t = shooter.lastTiming();
    std::printf("%.3f grab %.1f wait %.1f filters %.1f deflate %.1f write %.1f\n",
                Measure::nowMs() - begin, t.grab, t.encode.wait, t.encode.filters, t.encode.deflate,
                Measure::nowMs() - taken);
    return 0;
}

} // namespace Bench
