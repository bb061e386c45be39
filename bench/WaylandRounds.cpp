#include "BenchSupport.h"
#include "Measure.h"
#include "Modes.h"
#include "PortalRoundTrip.h"
#include "PortalSource.h"
#include "ProcessServices.h"
#include "Shooter.h"
#include "SourceChoice.h"
#include "TimedStep.h"

#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace Bench {

// The step of a run on a Wayland desktop, with the source a run there chooses
// (`portal`: the desktop portal), against the peer that does the same job in
// the same rounds: grim's whole process, or the portal's own round trip.
int waylandRounds(const QString &content, const QString &outputs, int count, bool portal)
{
    QTemporaryDir work;
    const QString ours = work.filePath(QStringLiteral("vistrel.png"));
    const QString theirs = work.filePath(QStringLiteral("grim.png"));
    setUpRunHeap();
    Shooter shooter(portal ? SourceChoice::make(SourceChoice::Kind::Portal)
                           : SourceChoice::forThisDisplay());
    const QString unusable = shooter.prepare(coldSleepUs / 1000);
    if (!unusable.isEmpty())
        return std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(unusable)), 1;
    PortalRoundTrip roundTrip;
    const QString peer = portal ? QStringLiteral("the portal's own round trip")
                                : QStringLiteral("grim (whole process)");
    QMap<QString, QList<double>> t;
    qint64 peerBytes = 0;
    QString why;
    for (int round = 0; round < count; ++round) {
        QStringList order{QStringLiteral("step"), peer};
        std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
        for (const QString &tool : std::as_const(order)) {
            if (tool == QLatin1String("step")) {
                if (timedStep(shooter, ours, tool, t, &why).isEmpty())
                    return std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(why)), 1;
                continue;
            }
            usleep(coldSleepUs);
            const double begin = Measure::nowMs();
            if (portal ? !roundTrip.shoot(PortalSource::defaultAnswerMs)
                       : Measure::runMs(QStringLiteral("grim"), {theirs}) < 0)
                return std::fprintf(stderr, "vistrel_bench: %s failed\n", qPrintable(tool)), 1;
            t[tool] << Measure::nowMs() - begin;
            peerBytes = portal ? 0 : QFileInfo(theirs).size();
        }
    }
    const QString source = shooter.source().name();
    QString size = QStringLiteral("?");
    if (QImage picture(ours); !picture.isNull())
        size = QStringLiteral("%1x%2").arg(picture.width()).arg(picture.height());
    const QList<double> &step = t[QStringLiteral("step")];
    const auto median = [&](const QString &key) { return Measure::percentile(t[key], 50); };
    const qint64 bytes = QFileInfo(ours).size();
    const auto line = [&](const QString &what, const QString &key, const QString &ratio = {},
                          const QString &fileBytes = {}, const QString &byteRatio = {},
                          const QString &same = {}) {
        row({size, outputs, content, what, ms(median(key)), ratio, fileBytes, byteRatio, same});
    };
    line(QStringLiteral("**Vistrel: step of a run** (%1)").arg(source), QStringLiteral("step"),
         ratios(step, t[peer]) +
             (portal ? QStringLiteral(" of the round trip") : QStringLiteral(" of grim's")),
         QString::number(bytes), portal ? QString() : times(double(bytes) / double(peerBytes)),
         portal                     ? QString()
         : samePixels(ours, theirs) ? QStringLiteral("yes")
                                    : QStringLiteral("no"));
    line(QStringLiteral("of which: grab"), QStringLiteral("grab"));
    line(QStringLiteral("of which: write, fsync, rename"), QStringLiteral("write"));
    line(peer, peer, {}, portal ? QString() : QString::number(peerBytes));
    return 0;
}

} // namespace Bench
