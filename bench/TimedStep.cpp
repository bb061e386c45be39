/*
 * Times one screenshot from capture to written file and adds the milliseconds to the caller's map.
 * A failed capture or write returns an empty array and records nothing.
 */
#include "TimedStep.h"

#include "AtomicFile.h"
#include "Measure.h"
#include "Shooter.h"

#include <QFile>

namespace Bench {

QByteArray timedStep(Shooter &shooter, const QString &file, const QString &key,
                     QMap<QString, QList<double>> &t, QString *why, useconds_t pauseUs)
{
    // The pause and the removal come before the clock starts, so neither is counted.
    usleep(pauseUs);
    QFile::remove(file);
    const double begin = Measure::nowMs();
    const QByteArray png = shooter.take(why);
    const double taken = Measure::nowMs();
    if (png.isEmpty() || AtomicFile::create(file, png, true, why) != AtomicFile::Created::Written)
        return {};
    const double end = Measure::nowMs();
    t[key] << end - begin;
    // Other keys get only their total; the breakdown belongs to "step".
    if (key != QLatin1String("step"))
        return png;
    const Shooter::Timing &timing = shooter.lastTiming();
    t[QStringLiteral("grab")] << timing.grab;
    t[QStringLiteral("wait")] << timing.encode.wait;
    t[QStringLiteral("compare")] << timing.encode.compare;
    t[QStringLiteral("filters")] << timing.encode.filters;
    t[QStringLiteral("deflate")] << timing.encode.deflate;
    // With 20 ms in take() and parts of 5, 1, 2, 3 and 6, the rest is 3.
    t[QStringLiteral("rest")] << (taken - begin) - timing.grab - timing.encode.wait -
                                     timing.encode.compare - timing.encode.filters -
                                     timing.encode.deflate;
    t[QStringLiteral("write")] << end - taken;
    return png;
}

} // namespace Bench
