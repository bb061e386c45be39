#include "Wait.h"

#include <cerrno>
#include <ctime>

void waitSeconds(int seconds)
{
    if (seconds <= 0)
        return;
    // An absolute deadline: a wait resumed after a signal ends when the first
    // one would have.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += seconds;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}
