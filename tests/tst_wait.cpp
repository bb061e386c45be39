#include "Wait.h"

#include <QElapsedTimer>
#include <QtTest>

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
};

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
    waitMilliseconds(1000);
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
    waitMilliseconds(0);
    waitMilliseconds(-1000); // from a damaged record file: no wait, not a near-endless one
    QVERIFY(timer.elapsed() < 1000);
}

QTEST_GUILESS_MAIN(TestWait)
#include "tst_wait.moc"
