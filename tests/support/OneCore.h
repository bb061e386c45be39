#pragma once

#include <sched.h>

// Runs the calling thread, and the threads and processes it starts, on its
// first usable core alone until the object goes: the encoder then works on
// one thread. Header only: the benchmark uses it too.
class OneCore
{
public:
    OneCore()
    {
        sched_getaffinity(0, sizeof all, &all);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneCore() { sched_setaffinity(0, sizeof all, &all); }
    OneCore(const OneCore &) = delete;
    OneCore &operator=(const OneCore &) = delete;

private:
    cpu_set_t all;
};
