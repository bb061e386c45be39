#include "BenchSupport.h"
#include "Measure.h"
#include "Modes.h"
#include "Wait.h"

namespace Bench {

// How late the wait before a shot ends against its deadline, for the
// intervals of the handset's pickers and the command line's default: the
// error of the wait alone, without the step that follows it.
int waits()
{
    for (const int seconds : {1, 3, 5}) {
        QList<double> late;
        for (int i = 0; i < 5; ++i) {
            const qint64 deadline = monotonicNs() + qint64(seconds) * 1000000000;
            waitUntil(deadline);
            late << double(monotonicNs() - deadline) / 1e6;
        }
        row({QStringLiteral("%1 s").arg(seconds), ms(Measure::percentile(late, 50)),
             ms(Measure::percentile(late, 100))});
    }
    return 0;
}

} // namespace Bench
