#include "Wait.h"

#include <cerrno>
#include <ctime>
#include <poll.h>

namespace {

qint64 nanoseconds(const timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

bool waitMilliseconds(qint64 ms, int wake)
{
    if (ms <= 0)
        return true;
    // An absolute deadline: a wait resumed after a signal ends when the first
    // one would have.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const qint64 deadline = nanoseconds(now) + ms * 1000000;
    for (;;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        const qint64 left = deadline - nanoseconds(now);
        if (left <= 0)
            return true;
        const timespec timeout{time_t(left / 1000000000), long(left % 1000000000)};
        pollfd woken{wake, POLLIN, 0};
        // A negative descriptor is ignored by ppoll: then only time passes.
        const int ready = ppoll(&woken, 1, &timeout, nullptr);
        if (ready > 0)
            return false;
        if (ready < 0 && errno != EINTR) {
            // Cannot watch `wake`: the wait itself still lasts its time.
            const timespec end{time_t(deadline / 1000000000), long(deadline % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {
            }
            return true;
        }
    }
}
