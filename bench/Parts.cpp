#include "AimedSource.h"
#include "BenchSupport.h"
#include "Measure.h"
#include "Modes.h"
#include "PngWriter.h"
#include "SourceChoice.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cstdio>

namespace Bench {

namespace {

// This display's source set to take `area` (the whole when null), as a run
// with -g or --monitor sets it.
std::unique_ptr<ScreenSource> sourceFor(QRect area)
{
    std::unique_ptr<ScreenSource> source = SourceChoice::forThisDisplay();
    const DesktopArea::Plan plan =
        DesktopArea::plan(area, false, source->abilities(), source->name());
    return aimedSource(std::move(source), plan);
}

} // namespace

// A shot (the grab and its PNG) of a part of the desktop against one of the
// whole, in the same shuffled rounds: an 800x600 region of the first monitor
// and, where there are several, the first monitor alone.
int parts(const QString &content, int count)
{
    const std::unique_ptr<ScreenSource> whole = sourceFor(QRect());
    const DesktopLayout layout = whole->layout();
    if (layout.monitors.empty())
        return std::fprintf(stderr, "vistrel_bench: the desktop names no monitors\n"), 1;
    const QRect monitor = layout.monitors.front().place;
    QList<std::pair<QString, QRect>> asked{
        {QStringLiteral("region 800x600 of %1").arg(layout.monitors.front().name),
         QRect(monitor.center() - QPoint(400, 300), QSize(800, 600)) & monitor}};
    if (layout.monitors.size() > 1)
        asked.append({QStringLiteral("--monitor %1 of %2")
                          .arg(layout.monitors.front().name)
                          .arg(layout.monitors.size()),
                      monitor});
    PngWriter::startThreads();
    QString why;
    QByteArray file;
    // The time of one shot, or a negative one when it failed.
    const auto shotMs = [&](ScreenSource &source) {
        const double begin = Measure::nowMs();
        const Frame frame = source.grab(&why);
        if (frame.isNull())
            return -1.0;
        file = PngWriter::encode(frame, nullptr, file);
        return Measure::nowMs() - begin;
    };
    const QString desktop = DesktopArea::spelt(layout.desktop);
    for (const auto &[what, area] : std::as_const(asked)) {
        const std::unique_ptr<ScreenSource> part = sourceFor(area);
        // One of each first, untimed: the memory each keeps is then mapped.
        if (shotMs(*whole) < 0 || shotMs(*part) < 0)
            return std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(why)), 1;
        QList<double> partTimes, wholeTimes;
        for (int round = 0; round < count; ++round) {
            std::array<ScreenSource *, 2> order{part.get(), whole.get()};
            std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
            for (ScreenSource *source : order)
                (source == part.get() ? partTimes : wholeTimes) << shotMs(*source);
        }
        if (std::min(*std::min_element(partTimes.begin(), partTimes.end()),
                     *std::min_element(wholeTimes.begin(), wholeTimes.end())) < 0)
            return std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(why)), 1;
        row({whole->name(), desktop, content, what, ms(Measure::percentile(partTimes, 50)),
             ms(Measure::percentile(wholeTimes, 50)), ratios(partTimes, wholeTimes)});
    }
    return 0;
}

} // namespace Bench
