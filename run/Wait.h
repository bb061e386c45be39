#pragma once

#include <QtGlobal>

// The monotonic clock, in nanoseconds: what the waits' deadlines are read on.
qint64 monotonicNs();

// Sleeps until the monotonic clock reads `deadlineNs`; a deadline that has
// passed waits not at all. A signal that arrives meanwhile does not cut the
// wait short. When `wake` (a file descriptor) becomes readable, the wait ends
// at once and returns false.
bool waitUntil(qint64 deadlineNs, int wake = -1);

// What a wait does next, at `nowNs`, for its deadline: it is over, or it polls
// the wake descriptor for `ns`, or it sleeps to the deadline itself.
//
// A poll's timeout runs late by up to 0.5% of it (0.1% unless niced), at most
// 100 ms and at least the timer slack (50 us by default), so it stops short of
// the deadline by more than that; the last stretch, short, is slept to the
// deadline on the clock itself, which is late by the timer slack alone.
struct WaitStep
{
    enum class Kind
    {
        Over,
        Poll,
        Sleep,
    };
    Kind kind;
    qint64 ns = 0; // how long to poll
};
WaitStep nextWaitStep(qint64 nowNs, qint64 deadlineNs);

// The stretch before the deadline that is slept rather than polled: a wake in
// it ends the wait only when the stretch is over.
constexpr qint64 finalSleepNs = 2000000;
