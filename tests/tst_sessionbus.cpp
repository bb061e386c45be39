// What a running series asks of the user's session bus besides its
// progress: the screen saver held off, and a bus that never answers.
#include "DeviceFixture.h"
#include "ProgramRun.h"
#include "RunTestCase.h"

#include <QtTest>

#include <csignal>

class TestSessionBus : public RunTestCase
{
    Q_OBJECT

private slots:
    void screenSaverHeldOff_data();
    void screenSaverHeldOff();
    void busThatNeverAnswers_data();
    void busThatNeverAnswers();
};

void TestSessionBus::screenSaverHeldOff_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("a run to its end") << "wait $!";
    QTest::newRow("a run stopped") << "\"$0\" --stop; wait $!";
    QTest::newRow("a run killed") << "kill -KILL $!; wait $!";
}

void TestSessionBus::screenSaverHeldOff()
{
    QFETCH(QString, end);
    // GNOME's own services: the session manager says whether idleness is
    // held off, for the run's hold that reaches it through the freedesktop
    // interface. The hold is there during the run and gone after it, however
    // the run ended.
    DeviceFixture root;
    StandIns standIns(root.path());
    const QString said = root.file(QStringLiteral("/held.txt"));
    const QString script =
        QStringLiteral("held() { gdbus call --session --dest org.gnome.SessionManager "
                       "--object-path /org/gnome/SessionManager "
                       "--method org.gnome.SessionManager.IsInhibited 8; }\n"
                       "\"$0\" -q -n 2 -d 2 & sleep 1; held >\"$1\"\n") +
        end +
        // A hold whose caller has left is given back once the bus tells.
        QStringLiteral("\nfor i in $(seq 40); do held | grep -q false && break; sleep 0.05; done\n"
                       "held >>\"$1\"\n");
    const ProgramRun run =
        runProgram({"dbus-run-session", "--",
                    QStringLiteral(VISTREL_SOURCE_DIR "/tests/support/screensaver-session"), "sh",
                    "-c", script, bin("vistrel"), said},
                   environment(root, standIns), 60000, root.path());
    if (run.exitCode == 97)
        QFAIL(run.err.constData());
    QCOMPARE(TempRoot::readFile(said), QByteArray("(true,)\n(false,)\n"));
}

void TestSessionBus::busThatNeverAnswers_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::newRow("a run to its end") << false;
    QTest::newRow("--stop during a wait") << true;
}

void TestSessionBus::busThatNeverAnswers()
{
    QFETCH(bool, stopped);
    // A session bus that takes connections and answers nothing: a real
    // dbus-daemon, stopped. No shot waits for it, and a stop still ends the
    // run.
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address"});
    QVERIFY(daemon.waitForReadyRead(20000));
    const QString address = QString::fromLatin1(daemon.readLine()).trimmed();
    QVERIFY2(address.startsWith(QLatin1String("unix:")), qPrintable(address));
    ::kill(pid_t(daemon.processId()), SIGSTOP);
    const auto resume = qScopeGuard([&daemon] {
        ::kill(pid_t(daemon.processId()), SIGCONT);
        daemon.terminate();
        daemon.waitForFinished();
    });

    DeviceFixture root;
    StandIns standIns(root.path());
    QProcessEnvironment env = environment(root, standIns);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(bin("vistrel"), {"--shots", stopped ? "3" : "2", "--interval", stopped ? "5" : "1"});
    if (stopped) {
        QTRY_COMPARE_WITH_TIMEOUT(lockFiles().size(), 1, 20000);
        const ProgramRun stop = runProgram({bin("vistrel"), "--stop"}, env, 20000);
        QCOMPARE(stop.exitCode, 0);
    }
    QVERIFY2(run.waitForFinished(20000), "the run waited for the bus");
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(shots(root), stopped ? QStringList() : (QStringList{"snap6.png", "snap7.png"}));
    QCOMPARE(notice(standIns), noticeOf(stopped ? 0 : 2));
}

QTEST_GUILESS_MAIN(TestSessionBus)
#include "tst_sessionbus.moc"
