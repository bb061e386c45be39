/*
 * Measures how long programs take to show a window and how much memory they peak at. Each round
 * starts three command lines in a freshly shuffled order, one at a time, over a single X
 * connection that listens for windows being mapped. The samples gathered per program become
 * medians and ratios in two table rows. A program that shows no window ends the run with 1, before
 * any row is printed.
 */
#include "BenchSupport.h"
#include "Measure.h"
#include "Modes.h"

#include <QRandomGenerator>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Bench {

namespace {

// Time from the start of a program to the mapping of its window, and its
// peak memory once it has sat idle for half a second.
bool startOnce(xcb_connection_t *x, const QStringList &command, double *startMs, long *kib)
{
    const double begin = Measure::nowMs();
    const pid_t pid = Measure::start(command.first(), command.mid(1));
    bool mapped = false;
    pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
    // The 10 second limit applies to each wait for X traffic, not to the whole start.
    while (!mapped && poll(&fd, 1, 10000) > 0) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(x)) {
            // The mask drops the top bit, which marks events sent by another client.
            mapped = mapped || (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            std::free(event);
        }
    }
    *startMs = Measure::nowMs() - begin;
    usleep(500 * 1000);
    *kib = Measure::peakKiB(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return mapped;
}

} // namespace

int startup(const QString &vistrel, const QString &bare, int count)
{
    xcb_connection_t *x = xcb_connect(nullptr, nullptr);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Selecting on the root reports the mapping of its direct children, whichever client owns
    // them. The flush sends this out before the first program starts.
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);
    // The position here is also the index into time and memory.
    const QList<QStringList> programs = {{vistrel}, {bare}, {bare, "text"}};
    QList<double> time[3], memory[3];
    for (int round = 0; round < count; ++round) {
        QList<int> order{0, 1, 2};
        std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
        for (int p : order) {
            double ms = 0;
            long kib = 0;
            if (!startOnce(x, programs[p], &ms, &kib)) {
                std::fprintf(stderr, "%s showed no window\n", qPrintable(programs[p].first()));
                return 1;
            }
            time[p] << ms;
            memory[p] << double(kib);
        }
    }
    xcb_disconnect(x);
    const auto m = [](const QList<double> &v) { return Measure::percentile(v, 50); };
    row({QStringLiteral("start-up to window shown"), ms(m(time[0])), ms(m(time[1])),
         ratios(time[0], time[1]), ms(m(time[2])), ratios(time[0], time[2])});
    row({QStringLiteral("peak memory, idle"), mib(m(memory[0])), mib(m(memory[1])),
         ratios(memory[0], memory[1]), mib(m(memory[2])), ratios(memory[0], memory[2])});
    return 0;
}

} // namespace Bench
