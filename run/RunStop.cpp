#include "RunStop.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace RunStop {

namespace {

std::atomic<bool> stopAsked{false};
int pipeEnds[2] = {-1, -1};

void onSignal(int)
{
    request();
}

// Made once, at the first use from any thread.
void makePipe()
{
    static const bool made = [] {
        if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
            pipeEnds[0] = pipeEnds[1] = -1;
        return true;
    }();
    (void)made;
}

} // namespace

void install()
{
    makePipe();
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void request()
{
    // Only async-signal-safe calls: a flag and one byte into the pipe.
    stopAsked.store(true);
    if (pipeEnds[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    }
}

bool requested()
{
    return stopAsked.load();
}

int fd()
{
    makePipe();
    return pipeEnds[0];
}

} // namespace RunStop
