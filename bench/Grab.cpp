#include "BenchSupport.h"
#include "Measure.h"
#include "Modes.h"
#include "SourceChoice.h"

#include <cstdio>

namespace Bench {

// The time of one grab from the source that a run on this display uses (or
// from the desktop portal), whatever the display: X11, Wayland or XWayland.
int grab(bool portal)
{
    const std::unique_ptr<ScreenSource> source =
        portal ? SourceChoice::make(SourceChoice::Kind::Portal) : SourceChoice::forThisDisplay();
    QList<double> t;
    Frame frame;
    QString why;
    for (int run = 0; run < 21; ++run) {
        const double begin = Measure::nowMs();
        frame = source->grab(&why);
        const bool whole = !frame.isNull() && frame.arrived(&why);
        t << Measure::nowMs() - begin;
        if (!whole) {
            std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(why));
            return 1;
        }
    }
    row({QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height()), source->name(),
         ms(Measure::percentile(t, 50))});
    return 0;
}

} // namespace Bench
