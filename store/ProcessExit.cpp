#include "ProcessExit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace ProcessExit {

namespace {
std::atomic<bool> threadLeft{false};
} // namespace

void leaveThread()
{
    threadLeft.store(true);
}

void now(int status)
{
    std::fflush(nullptr);
    if (threadLeft.load())
        _exit(status);
    std::exit(status);
}

} // namespace ProcessExit
