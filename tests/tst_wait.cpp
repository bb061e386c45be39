#include "Wait.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {
volatile sig_atomic_t childSignals = 0;
void onChild(int)
{
    childSignals = childSignals + 1;
}
} // namespace

class TestWait : public QObject
{
    Q_OBJECT
private slots:
    void signalDoesNotShortenTheWait();
    void nothingToWait();
    void pollEndsBeforeTheDeadline_data();
    void pollEndsBeforeTheDeadline();
    void waitEndsOnTime_data();
    void waitEndsOnTime();
};

namespace {

constexpr qint64 ms = 1000000;
constexpr qint64 timerSlack = 50000; // the kernel's default

// How late the kernel may end a poll of `ns`: 0.5% of it for a niced
// process, at most 100 ms, and the timer slack at least.
qint64 latestPollEnd(qint64 ns)
{
    return ns + std::max(std::min(ns / 200, 100 * ms), timerSlack);
}

} // namespace

void TestWait::signalDoesNotShortenTheWait()
{
    // A handler without SA_RESTART, so the signal does interrupt the sleep.
    struct sigaction action
    {
    };
    action.sa_handler = onChild;
    sigemptyset(&action.sa_mask);
    struct sigaction previous
    {
    };
    sigaction(SIGCHLD, &action, &previous);

    const pid_t child = fork();
    if (child == 0) {
        usleep(200 * 1000); // ends during the wait, as an alert program would
        _exit(0);
    }
    QElapsedTimer timer;
    timer.start();
    waitUntil(monotonicNs() + 1000000000);
    const qint64 elapsed = timer.elapsed();
    waitpid(child, nullptr, 0);
    sigaction(SIGCHLD, &previous, nullptr);

    QCOMPARE(int(childSignals), 1);
    QVERIFY2(elapsed >= 1000, qPrintable(QString::number(elapsed)));
}

void TestWait::nothingToWait()
{
    QElapsedTimer timer;
    timer.start();
    waitUntil(monotonicNs());
    waitUntil(monotonicNs() - 1000000000); // a deadline passed: no wait, not a near-endless one
    QVERIFY(timer.elapsed() < 1000);
}

void TestWait::pollEndsBeforeTheDeadline_data()
{
    QTest::addColumn<qint64>("left"); // to the deadline
    QTest::addColumn<int>("kind");
    const int poll = int(WaitStep::Kind::Poll);
    QTest::newRow("a day") << 86400000 * ms << poll;
    QTest::newRow("3 s") << 3000 * ms << poll;
    QTest::newRow("1 s") << 1000 * ms << poll;
    QTest::newRow("100 ms") << 100 * ms << poll;
    QTest::newRow("just over the last stretch") << finalSleepNs + 1 << poll;
    QTest::newRow("the last stretch") << finalSleepNs << int(WaitStep::Kind::Sleep);
    QTest::newRow("a nanosecond") << 1ll << int(WaitStep::Kind::Sleep);
    QTest::newRow("the deadline") << 0ll << int(WaitStep::Kind::Over);
    QTest::newRow("past it") << -1000 * ms << int(WaitStep::Kind::Over);
}

void TestWait::pollEndsBeforeTheDeadline()
{
    QFETCH(qint64, left);
    QFETCH(int, kind);
    // Any reading of the clock: the steps depend on what is left alone.
    for (const qint64 now : {qint64(0), qint64(123456789) * 1000000000}) {
        const WaitStep step = nextWaitStep(now, now + left);
        QCOMPARE(int(step.kind), kind);
        if (step.kind == WaitStep::Kind::Poll)
            QVERIFY2(step.ns > 0 && latestPollEnd(step.ns) < left,
                     qPrintable(QString::number(step.ns)));
    }
}

void TestWait::waitEndsOnTime_data()
{
    QTest::addColumn<qint64>("interval");
    QTest::addColumn<bool>("late"); // every poll ends as late as the kernel may
    for (const bool late : {true, false}) {
        const char *how = late ? "polls late" : "polls on time";
        QTest::addRow("2.5 ms, %s", how) << qint64(finalSleepNs + ms / 2) << late;
        QTest::addRow("1 s, %s", how) << 1000 * ms << late;
        QTest::addRow("3 s, %s", how) << 3000 * ms << late;
        QTest::addRow("a day, %s", how) << 86400000 * ms << late;
    }
}

void TestWait::waitEndsOnTime()
{
    QFETCH(qint64, interval);
    QFETCH(bool, late);
    // The wait's steps on a clock of the test's: a poll takes its time, or
    // as long as the kernel may make it; the last sleep ends with the slack.
    const qint64 start = qint64(5000) * 1000000000;
    const qint64 deadline = start + interval;
    qint64 now = start;
    int polls = 0;
    for (;;) {
        const WaitStep step = nextWaitStep(now, deadline);
        if (step.kind == WaitStep::Kind::Over)
            break;
        if (step.kind == WaitStep::Kind::Sleep) {
            now = deadline + timerSlack;
            break;
        }
        ++polls;
        QVERIFY(polls <= 8); // a few wake-ups, not a spin
        now += late ? latestPollEnd(step.ns) : step.ns;
    }
    QVERIFY2(now >= deadline && now - deadline < ms, qPrintable(QString::number(now - deadline)));
}

QTEST_GUILESS_MAIN(TestWait)
#include "tst_wait.moc"
