#include "Wait.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <poll.h>

namespace {

constexpr qint64 second = 1000000000;

timespec timespecOf(qint64 ns)
{
    return {time_t(ns / second), long(ns % second)};
}

void sleepUntil(qint64 deadlineNs)
{
    const timespec end = timespecOf(deadlineNs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {
    }
}

} // namespace

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * second + now.tv_nsec;
}

WaitStep nextWaitStep(qint64 nowNs, qint64 deadlineNs)
{
    const qint64 left = deadlineNs - nowNs;
    if (left <= 0)
        return {WaitStep::Kind::Over};
    if (left <= finalSleepNs)
        return {WaitStep::Kind::Sleep};
    // Short of the deadline by more than the poll can run late: 1% of what
    // is left, at most 100 ms, and 1 ms for the timer slack.
    const qint64 margin = std::min<qint64>(left / 100, second / 10) + finalSleepNs / 2;
    return {WaitStep::Kind::Poll, left - margin};
}

bool waitUntil(qint64 deadlineNs, int wake)
{
    // A negative descriptor is ignored by poll: then only time passes.
    pollfd woken{wake, POLLIN, 0};
    for (;;) {
        const WaitStep step = nextWaitStep(monotonicNs(), deadlineNs);
        switch (step.kind) {
        case WaitStep::Kind::Over:
            return true;
        case WaitStep::Kind::Sleep:
            sleepUntil(deadlineNs);
            // A wake during the last stretch ends the wait all the same.
            return poll(&woken, 1, 0) <= 0;
        case WaitStep::Kind::Poll:
            break;
        }
        const timespec timeout = timespecOf(step.ns);
        const int ready = ppoll(&woken, 1, &timeout, nullptr);
        if (ready > 0)
            return false;
        if (ready < 0 && errno != EINTR) {
            // Cannot watch `wake`: the wait itself still lasts its time.
            sleepUntil(deadlineNs);
            return true;
        }
    }
}
