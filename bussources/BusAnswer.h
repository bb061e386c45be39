#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <QVariantMap>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

// The answer to one call or request of a bus source, as its bus thread gives
// it to the run: `done` becomes readable once it is there. The run waits for
// it, for a stop of the run or for a deadline, whichever comes first.
struct BusAnswer
{
    BusAnswer() : done(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~BusAnswer()
    {
        if (done >= 0)
            ::close(done);
    }
    BusAnswer(const BusAnswer &) = delete;
    BusAnswer &operator=(const BusAnswer &) = delete;

    // The first answer counts; later ones are dropped.
    void give(uint code, const QVariantMap &results, const QString &error)
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            if (answered)
                return;
            answered = true;
            response = code;
            values = results;
            failure = error;
        }
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(done, &one, sizeof one);
    }

    enum class Waited
    {
        Answered,
        Stopped,
        TimedOut,
    };

    // Waits for the answer until `deadline`, or until `stop` (a descriptor,
    // or -1) becomes readable. A wait resumed after a signal keeps its
    // deadline.
    Waited waitFor(int stop, QDeadlineTimer deadline) const
    {
        pollfd ready[] = {{done, POLLIN, 0}, {stop, POLLIN, 0}};
        int polled = 0;
        do {
            polled = poll(ready, 2, int(deadline.remainingTime()));
        } while (polled < 0 && errno == EINTR);
        if (ready[0].revents)
            return Waited::Answered;
        return ready[1].revents ? Waited::Stopped : Waited::TimedOut;
    }
    Waited waitFor(int stop, int ms) const { return waitFor(stop, QDeadlineTimer(ms)); }

    const int done;
    std::mutex lock;
    QString request; // the object the answer comes from, once it is known
    bool answered = false;
    uint response = 2;
    QVariantMap values;
    QString failure;
};
