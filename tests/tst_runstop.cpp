// A running series ended before its last shot: by --stop, wherever the run
// keeps its lock, and by real signals, in a wait or in the middle of writes.
#include "HandsetPaths.h"

#include "DeviceFixture.h"
#include "Nobody.h"
#include "ProgramRun.h"
#include "RunTestCase.h"

#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class TestRunStop : public RunTestCase
{
    Q_OBJECT

private:
    // Whether process `pid` holds its lock file open, wherever that is.
    static bool holdsItsLockFile(qint64 pid)
    {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        const QString own = QStringLiteral("-%1.lock").arg(pid);
        for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System)) {
            if (QFile::symLinkTarget(fds.filePath(fd)).endsWith(own))
                return true;
        }
        return false;
    }

private slots:
    void stopDuringAWait();
    void stopDuringWrites_data();
    void stopDuringWrites();
    void stopCommand_data();
    void stopCommand();
    void lockFolders_data();
    void lockFolders();
    void stopFromAnotherSession_data();
    void stopFromAnotherSession();
    void killedRunsLeaveNoLockFiles();
    void stopWhileTheStoreIsLocked_data();
    void stopWhileTheStoreIsLocked();
};

void TestRunStop::stopDuringAWait()
{
    DeviceFixture root;
    StandIns standIns(root.path());
    QProcess run;
    start(run, root, standIns, {"--shots", "3", "--interval", "2"});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root.file(phone + "snap6.png")), 20000);
    QTest::qWait(300); // into the second wait
    ::kill(pid_t(run.processId()), SIGTERM);
    QVERIFY(run.waitForFinished(20000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(shots(root), QStringList{"snap6.png"});
    QCOMPARE(counter(root), 6);
    QCOMPARE(notice(standIns), noticeOf(1));
    QVERIFY(lockFiles().isEmpty());
}

void TestRunStop::stopDuringWrites_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("afterMs");
    // Shots back to back on a large screen: the signal lands in a grab, an
    // encode or a write.
    QTest::newRow("SIGTERM after 250 ms") << int(SIGTERM) << 250;
    QTest::newRow("SIGTERM after 700 ms") << int(SIGTERM) << 700;
    QTest::newRow("SIGINT after 1100 ms") << int(SIGINT) << 1100;
}

void TestRunStop::stopDuringWrites()
{
    QFETCH(int, signal);
    QFETCH(int, afterMs);

    DeviceFixture root;
    StandIns standIns(root.path());
    QProcess run;
    start(run, root, standIns, {"--shots", "1000", "--interval", "0"});
    QVERIFY(run.waitForStarted());
    QTest::qWait(afterMs);
    ::kill(pid_t(run.processId()), signal);
    QVERIFY(run.waitForFinished(20000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);

    // Whole files only, numbered from 6 without a gap; nothing half-written.
    const QStringList names = shots(root);
    QVERIFY(!names.isEmpty());
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(names.at(i), QStringLiteral("snap%1.png").arg(6 + i));
    compareShots(root, names);
    QCOMPARE(counter(root), 5 + int(names.size()));
    QCOMPARE(notice(standIns), noticeOf(int(names.size())));
}

void TestRunStop::stopCommand_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("a run going") << "running";
    QTest::newRow("no run") << "none";
    QTest::newRow("lock files of killed runs") << "stale";
}

void TestRunStop::stopCommand()
{
    QFETCH(QString, situation);

    DeviceFixture root;
    StandIns standIns(root.path());
    QProcess run, bystander;
    if (situation != QLatin1String("none")) {
        start(run, root, standIns, {"--shots", "3", "--interval", "5"});
        QTRY_COMPARE_WITH_TIMEOUT(lockFiles().size(), 1, 20000);
    }
    if (situation == QLatin1String("stale")) {
        ::kill(pid_t(run.processId()), SIGKILL);
        QVERIFY(run.waitForFinished());
        // A lock file naming a live process that is no run: it must not be
        // signalled.
        bystander.start(QStringLiteral("sleep"), {"60"});
        QVERIFY(bystander.waitForStarted());
        const QString prefix = lockFiles().first().section(QLatin1Char('-'), 0, 0);
        TempRoot::writeFile(
            runtime.filePath(
                QStringLiteral("vistrel/%1-%2.lock").arg(prefix).arg(bystander.processId())),
            QByteArray());
    }

    QProcess stop;
    start(stop, root, standIns, {"--stop"});
    QVERIFY(stop.waitForFinished(40000));
    const QByteArray said = stop.readAllStandardOutput() + stop.readAllStandardError();
    if (situation == QLatin1String("running")) {
        QCOMPARE(stop.exitCode(), 0);
        QVERIFY2(said.contains("vistrel: stopped the run in progress for "), said.constData());
        // When --stop returns, the run has ended (looked at without reaping
        // it, which is QProcess's part), as a stopped run does.
        // The kernel lets go of the lock as the process ends, a moment before
        // it can be waited for.
        siginfo_t ended{};
        QTRY_VERIFY_WITH_TIMEOUT(
            waitid(P_PID, id_t(run.processId()), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                ended.si_pid == pid_t(run.processId()),
            1000);
        QVERIFY(run.waitForFinished());
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(shots(root), QStringList());
        QCOMPARE(notice(standIns), noticeOf(0));
        QCOMPARE(counter(root), 5);
    } else {
        QCOMPARE(stop.exitCode(), 1);
        QVERIFY2(said.contains("vistrel: no run in progress for " + root.path().toLocal8Bit()),
                 said.constData());
    }
    QVERIFY(lockFiles().isEmpty());
    if (situation == QLatin1String("stale")) {
        QCOMPARE(bystander.state(), QProcess::Running);
        bystander.kill();
        bystander.waitForFinished();
    }
}

void TestRunStop::lockFolders_data()
{
    QTest::addColumn<QString>("runtimeHolds"); // what is at $XDG_RUNTIME_DIR/vistrel
    QTest::addColumn<bool>("runHasRuntime");   // the run was started with XDG_RUNTIME_DIR
    QTest::newRow("a file where the folder goes") << "file" << true;
    QTest::newRow("a pipe where the folder goes") << "pipe" << true;
    QTest::newRow("a link to another folder") << "link" << true;
    QTest::newRow("a run without XDG_RUNTIME_DIR") << "nothing" << false;
}

void TestRunStop::lockFolders()
{
    QFETCH(QString, runtimeHolds);
    QFETCH(bool, runHasRuntime);
    // Wherever the run has to keep its lock, --stop finds it there.
    DeviceFixture root;
    StandIns standIns(root.path());
    QTemporaryDir ownRuntime, victim;
    const QString there = ownRuntime.filePath(QStringLiteral("vistrel"));
    if (runtimeHolds == QLatin1String("file"))
        TempRoot::writeFile(there, "not a folder");
    else if (runtimeHolds == QLatin1String("pipe"))
        QCOMPARE(mkfifo(QFile::encodeName(there).constData(), 0600), 0);
    else if (runtimeHolds == QLatin1String("link"))
        QVERIFY(QFile::link(victim.path(), there));
    QVERIFY(QFile::setPermissions(victim.path(), QFileDevice::Permissions(0x7755)));
    QProcessEnvironment env = environment(root, standIns);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), ownRuntime.path());
    QProcessEnvironment runEnv = env;
    if (!runHasRuntime)
        runEnv.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QProcess run;
    run.setProcessEnvironment(runEnv);
    run.start(bin("vistrel"), {"--shots", "3", "--interval", "5"});
    QVERIFY(run.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(holdsItsLockFile(run.processId()), 20000);
    const ProgramRun stop = runProgram({bin("vistrel"), "--stop"}, env, 40000);
    QVERIFY2(stop.exitCode == 0, stop.err.constData());
    QVERIFY(run.waitForFinished(20000));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(notice(standIns), noticeOf(0));
    // What a link led to is left as it was.
    QCOMPARE(QFileInfo(victim.path()).permissions(), QFileDevice::Permissions(0x7755));
    QVERIFY(QDir(victim.path()).isEmpty());
}

void TestRunStop::stopFromAnotherSession_data()
{
    QTest::addColumn<bool>("squatted");      // another user made /tmp/vistrel-UID first
    QTest::addColumn<bool>("runHasRuntime"); // the run was started with XDG_RUNTIME_DIR
    QTest::newRow("another XDG_RUNTIME_DIR") << false << true;
    QTest::newRow("/tmp/vistrel-UID taken by another user") << true << true;
    QTest::newRow("/tmp/vistrel-UID taken, run without XDG_RUNTIME_DIR") << true << false;
}

void TestRunStop::stopFromAnotherSession()
{
    QFETCH(bool, squatted);
    QFETCH(bool, runHasRuntime);
    // --stop from a terminal finds a run that a service or another session
    // started, whatever runtime folder each was given.
    DeviceFixture root;
    StandIns standIns(root.path());
    QTemporaryDir runRuntime, stopRuntime, squat;
    QProcessEnvironment runEnv = environment(root, standIns);
    QProcessEnvironment stopEnv = runEnv;
    runEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), runRuntime.path());
    if (!runHasRuntime)
        runEnv.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    stopEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), stopRuntime.path());
    const QStringList run3 = {bin("vistrel"), "--shots", "3", "--interval", "5"};
    QStringList runCommand = run3, stopCommand = {bin("vistrel"), "--stop"};
    if (squatted) {
        if (!Nobody::asRoot())
            QSKIP("a folder of another user's in /tmp takes root to make");
        // The squatter's folder stands in for /tmp/vistrel-UID in a mount
        // namespace of the run's own, which --stop enters: other runs on
        // this machine keep seeing the real one.
        const QString tmpFolder = QStringLiteral("/tmp/vistrel-%1").arg(geteuid());
        ::mkdir(QFile::encodeName(tmpFolder).constData(), 0700);
        Nobody::give(squat.path());
        if (runProgram({"unshare", "--mount", "--propagation", "private", "true"}, runEnv)
                .exitCode != 0)
            QSKIP("no mount namespace can be made here, to take /tmp/vistrel-UID's place");
        runCommand = QStringList{"unshare",
                                 "--mount",
                                 "--propagation",
                                 "private",
                                 "--",
                                 "sh",
                                 "-c",
                                 "mount --bind \"$0\" \"$1\" && shift && exec \"$@\"",
                                 squat.path(),
                                 tmpFolder} +
                     run3;
    }
    QProcess run;
    run.setProcessEnvironment(runEnv);
    run.setWorkingDirectory(root.path());
    run.start(runCommand.first(), runCommand.mid(1));
    QVERIFY(run.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(holdsItsLockFile(run.processId()), 20000);
    if (squatted)
        stopCommand =
            QStringList{"nsenter", "--target", QString::number(run.processId()), "--mount", "--"} +
            stopCommand;
    const ProgramRun stop = runProgram(stopCommand, stopEnv, 40000);
    QVERIFY2(stop.exitCode == 0, stop.err.constData());
    QVERIFY(run.waitForFinished(20000));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(notice(standIns), noticeOf(0));
    QVERIFY(QDir(squat.path()).isEmpty());
}

void TestRunStop::killedRunsLeaveNoLockFiles()
{
    // Runs that were killed leave their lock files; the next run clears them.
    DeviceFixture root;
    StandIns standIns(root.path());
    for (int i = 0; i < 3; ++i) {
        QProcess killed;
        start(killed, root, standIns, {"--shots", "3", "--interval", "5"});
        QVERIFY(killed.waitForStarted());
        const QString own = QStringLiteral("-%1.lock").arg(killed.processId());
        QTRY_VERIFY_WITH_TIMEOUT(lockFiles().join(QLatin1Char(' ')).contains(own), 20000);
        killed.kill();
        QVERIFY(killed.waitForFinished());
    }
    // Each run cleared what the one before it left.
    QCOMPARE(lockFiles().size(), 1);
    QProcess run;
    start(run, root, standIns, {"--shots", "1", "--interval", "0"});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);
    QVERIFY2(lockFiles().isEmpty(), qPrintable(lockFiles().join(QLatin1Char(' '))));
}

void TestRunStop::stopWhileTheStoreIsLocked_data()
{
    QTest::addColumn<bool>("command"); // --stop, or else SIGTERM
    QTest::newRow("SIGTERM after the last shot") << false;
    QTest::newRow("--stop during the first wait") << true;
}

void TestRunStop::stopWhileTheStoreIsLocked()
{
    QFETCH(bool, command);
    // Another program holds the store's lock and does not let go: a stop
    // ends the run's wait for it, and the number is said not to be stored.
    DeviceFixture root;
    StandIns standIns(root.path());
    const int folder = ::open(QFile::encodeName(QFileInfo(root.file(HandsetPaths::store)).path()),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QCOMPARE(flock(folder, LOCK_EX), 0);
    const QByteArray stored = TempRoot::readFile(root.file(HandsetPaths::store));
    QProcess run;
    start(run, root, standIns, {"--shots", command ? "3" : "1", "--interval", command ? "5" : "0"});
    QVERIFY(run.waitForStarted());
    if (command) {
        QTRY_VERIFY_WITH_TIMEOUT(holdsItsLockFile(run.processId()), 20000);
        QProcess stop;
        start(stop, root, standIns, {"--stop"});
        QVERIFY(stop.waitForFinished(40000));
        QVERIFY2(stop.exitCode() == 0, stop.readAllStandardError().constData());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root.file(phone + "snap6.png")), 20000);
        ::kill(pid_t(run.processId()), SIGTERM);
    }
    // Well before the half minute that a wait for the lock lasts.
    QVERIFY(run.waitForFinished(20000));
    ::close(folder);
    QCOMPARE(run.exitCode(), 1);
    QCOMPARE(TempRoot::readFile(root.file(HandsetPaths::store)), stored);
    const QByteArray said = "vistrel: cannot store the last number, " +
                            QByteArray(command ? "5" : "6") + ", in " +
                            QFile::encodeName(root.file(HandsetPaths::store)) +
                            ": stopped while another program kept the settings store locked";
    const QByteArrayList ours = ProgramRun::oursIn(run.readAllStandardError());
    QVERIFY2(ours.contains(said), ours.join('\n').constData());
    const StandIns::Call notice = standIns.calls().last();
    QCOMPARE(notice.arguments.value(1), QByteArray("incomplete"));
    QVERIFY(notice.arguments.value(2).contains("was not stored: stopped while another program"));
}

QTEST_GUILESS_MAIN(TestRunStop)
#include "tst_runstop.moc"
