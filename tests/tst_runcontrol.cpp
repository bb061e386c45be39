// A running series as a desktop user sees and ends it, and the same series
// from the command line: the real program on a real X display, a real session
// bus with a recording notification service, real signals.
#include "CaptureSettings.h"
#include "CommandLine.h"
#include "HandsetPaths.h"
#include "ShownPath.h"
#include "SourceChoice.h"
#include "ZConfig.h"

#include "DeviceFixture.h"
#include "Nobody.h"
#include "PatternScreen.h"
#include "ProgramRun.h"
#include "StandIns.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Drives the built vistrel program from outside, as a separate process, and judges it by what it
// leaves behind: exit status, lines on standard error, numbered PNG files, the stored counter,
// lock files, and the calls that StandIns and the notification service recorded. A test usually
// builds a temporary root, derives a child environment from it, starts the program, waits or
// signals, then compares. The X screen and the runtime folder are shared between tests, so a run
// left alive or a stray lock file can upset the test after it. Helpers near the top of the class
// turn the traces into values that can be compared.
QString bin(const char *name)
{
    // VISTREL_BIN_DIR has to be set by whoever runs the test: when it is unset the result is
    // "/vistrel", and the programs fail to start.
    return qEnvironmentVariable("VISTREL_BIN_DIR") + QLatin1Char('/') + QLatin1String(name);
}

// Ends in a slash, because file names are appended to it directly, as in phone + "snap6.png". It
// is a path inside the test's root, so it goes through root.file() before use.
const QString phone = QString::fromLatin1(HandsetPaths::phoneFolder);

} // namespace

class TestRunControl : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase() rather than in a constructor, so that a display that cannot be
    // started is reported as a test failure with its reason. environment() dereferences it without
    // a check and so depends on initTestCase() having succeeded.
    std::unique_ptr<PatternScreen> screen;
    // One folder for the whole test program. Tests that wait for lockFiles() to reach a size of 1
    // rely on earlier tests leaving nothing here, or on their own run clearing what a killed one
    // left.
    QTemporaryDir runtime; // the user's runtime folder, for the lock files

    QProcessEnvironment environment(const TempRoot &root, const StandIns &standIns) const
    {
        // Built in layers: the display's variables, what StandIns adds to them, then the test's
        // own root and runtime folder, which replace any values inherited under those names.
        QProcessEnvironment env = standIns.environment(screen->environment());
        env.insert(QStringLiteral("VISTREL_ROOT"), root.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // Keeps a run off whatever session bus the tester has. The private XDG_RUNTIME_DIR set
        // above matters for the same reason, since a bus socket is also looked for there. Tests
        // that want a bus put an address in after this call or start through dbus-run-session.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        return env;
    }

    // Starts `arguments` (vistrel's unless given) on the test's display.
    void start(QProcess &process, const TempRoot &root, const StandIns &standIns,
               const QStringList &arguments) const
    {
        process.setProcessEnvironment(environment(root, standIns));
        process.setWorkingDirectory(root.path());
        // Returns without waiting for the process. Until it has started, processId() is 0, and
        // kill() with 0 signals the test's own process group, so callers wait for
        // waitForStarted(), a lock file or a screenshot before they send a signal.
        process.start(bin("vistrel"), arguments);
    }

    // vistrel ARGUMENTS (or `program`'s) on a session bus of its own, whose
    // notification service records into `log`.
    void startOnBus(QProcess &process, const TempRoot &root, const StandIns &standIns,
                    const QString &log, const QStringList &server, const QStringList &arguments,
                    const QString &program = bin("vistrel"))
    {
        process.setProcessEnvironment(environment(root, standIns));
        process.setWorkingDirectory(root.path());
        // Nested as dbus-run-session, then notify_server, then the program, with a "--" ending the
        // options of each wrapper. The QProcess is therefore dbus-run-session: its processId() is
        // not vistrel's, and exitCode() stands for vistrel's only because the wrappers hand the
        // status on. dbus-run-session gives its children the bus address that environment() took
        // out.
        process.start(QStringLiteral("dbus-run-session"),
                      QStringList{"--", bin("notify_server"), log} + server +
                          QStringList{"--", program} + arguments);
    }

    static QList<QJsonObject> calls(const QString &log)
    {
        // The log holds one JSON object a line, and the empty piece after the last newline is
        // skipped. A line that does not parse still adds an empty object, so it upsets the counts
        // and comparisons of the tests instead of vanishing.
        QList<QJsonObject> result;
        for (const QByteArray &line : TempRoot::readFile(log).split('\n')) {
            if (!line.isEmpty())
                result.append(QJsonDocument::fromJson(line).object());
        }
        return result;
    }

    static QStringList shots(const TempRoot &root)
    {
        // Hidden files are listed too, so that a leftover temporary file with a leading dot shows
        // up as an unexpected name.
        QStringList names = QDir(root.file(phone)).entryList(QDir::Files | QDir::Hidden);
        // Sorts by number, since by text snap10.png would come before snap6.png. For "snap10.png",
        // mid(4) gives "10.png" and chopped(4) leaves "10". A name without a number there counts
        // as 0 and sorts ahead of the screenshots.
        std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
            return a.mid(4).chopped(4).toInt() < b.mid(4).chopped(4).toInt();
        });
        return names;
    }

    static int counter(const TempRoot &root)
    {
        // The default of -1000 is no number that a run stores, so it tells "nothing stored" apart
        // from a real value. A fresh fixture reads as -1000, although its first screenshot is
        // snap6.png.
        return ZConfig(root.file(HandsetPaths::store), false)
            .readNumEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("TOMA"), -1000);
    }

    static QByteArray notice(const StandIns &standIns)
    {
        // Gives the third argument of the last recorded call, and only if that call was showQ.
        // Comparing the result with noticeOf() thus also checks that the notice came last, after
        // the alerts. With no calls, or another program last, the result is empty and the
        // comparison fails.
        const QList<StandIns::Call> all = standIns.calls();
        return all.isEmpty() || all.last().program != "showQ" ? QByteArray()
                                                              : all.last().arguments.value(2);
    }

    static QByteArray noticeOf(int taken)
    {
        // The wording has to match byte for byte, missing spaces included: for 3 the first line is
        // "The interception of a total of3exaggerate".
        return "The interception of a total of" + QByteArray::number(taken) +
               "exaggerate\nGo My Documents/snapshot View the results";
    }

    // A failed QVERIFY2 here returns from this helper alone; the calling test is marked as failed
    // but goes on. An empty list of names passes without comparing anything, so callers check the
    // list of files separately.
    void compareShots(const TempRoot &root, const QStringList &names)
    {
        for (const QString &name : names) {
            const QImage shot(root.file(phone + name), "PNG");
            // Both sides are brought to RGB32 so that the pixels are compared and not the format
            // the PNG was stored in. A file that cannot be decoded gives a null image, which
            // differs from the expected one.
            QVERIFY2(shot.convertToFormat(QImage::Format_RGB32) == screen->expected(),
                     qPrintable(name));
        }
    }

    QStringList lockFiles() const
    {
        // A folder that does not exist gives an empty list, just as an empty folder does, so this
        // can be polled before the first run has made it. It sees the shared runtime folder alone;
        // a lock kept elsewhere is found by holdsItsLockFile().
        return QDir(runtime.filePath(QStringLiteral("vistrel"))).entryList(QDir::Files);
    }

    // Whether process `pid` holds its lock file open, wherever that is.
    static bool holdsItsLockFile(qint64 pid)
    {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        // The leading dash keeps process 123 from matching a file that ends in "-4123.lock".
        const QString own = QStringLiteral("-%1.lock").arg(pid);
        // The entries of /proc/PID/fd are links, and those for sockets and pipes lead to no path,
        // which is why QDir::System is asked for as well. If the process has gone the list is
        // empty and the answer is false. A lock file that was already removed reads as "...
        // (deleted)" and does not match.
        for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System)) {
            if (QFile::symLinkTarget(fds.filePath(fd)).endsWith(own))
                return true;
        }
        return false;
    }

private slots:
    // Qt Test calls this slot before the others and then runs the tests in the order declared
    // here, taking the rows for each from the slot of the same name with _data added. A failure in
    // it keeps the other tests from running.
    void initTestCase();
    void progressOfARun_data();
    void progressOfARun();
    void stopFromTheNotification();
    void realNotificationServers_data();
    void realNotificationServers();
    void screenSaverHeldOff_data();
    void screenSaverHeldOff();
    void busThatNeverAnswers_data();
    void busThatNeverAnswers();
    void notificationServerThatNeverAnswers();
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
    void commandLineRun();
    void commandLineOptions_data();
    void commandLineOptions();
    void screenshotToStandardOutput();
    void closedStandardDescriptors();
    void standardOutputThatTakesNoScreenshot_data();
    void standardOutputThatTakesNoScreenshot();
    void storeThatCannotBeWritten_data();
    void storeThatCannotBeWritten();
    void stopWhileTheStoreIsLocked_data();
    void stopWhileTheStoreIsLocked();
    void busSourcesModuleWithoutGui();
    void windowModuleMissing();
    void progressModuleMissing();
    void badOptions_data();
    void badOptions();
    void unknownSource_data();
    void unknownSource();
    void noDisplay_data();
    void noDisplay();
    void manualPageMatchesHelp();
};

void TestRunControl::initTestCase()
{
    // The pattern shown on this screen is what compareShots() expects in the pictures, so nothing
    // else may be visible while a screenshot is taken.
    screen = std::make_unique<PatternScreen>(QSize(1920, 1080));
    QVERIFY2(screen->isReady(), qPrintable(screen->whyNot()));
    QVERIFY(runtime.isValid());
}

void TestRunControl::progressOfARun_data()
{
    QTest::addColumn<QString>("pack");
    QTest::addColumn<QString>("summary"); // with %1 and %2
    QTest::addColumn<QString>("saved");   // with %1
    // The texts are templates and a prefix: the counts and the path are put in by the test, and
    // what follows the prefix in "next" has to be exactly a time such as 14:05:09.
    QTest::addColumn<QString>("next");    // without the time
    QTest::addColumn<QString>("stop");

    QTest::newRow("Russian") << "russian.lng"
                             << "Снято %1 из %2"
                             << "Сохранено: %1"
                             << "Следующий снимок в "
                             << "Остановить";
    QTest::newRow("Chinese") << "chinese.lng"
                             << "已截取 %1 / %2 张"
                             << "已保存：%1"
                             << "下一张："
                             << "停止";
    // The test writes this pack with a single unrelated text in it, so the English texts expected
    // here have to come from the program itself.
    QTest::newRow("pack without progress texts") << "old.lng"
                                                 << "%1 of %2 screenshots taken"
                                                 << "Saved %1"
                                                 << "Next one at "
                                                 << "Stop";
}

void TestRunControl::progressOfARun()
{
    QFETCH(QString, pack);
    QFETCH(QString, summary);
    QFETCH(QString, saved);
    QFETCH(QString, next);
    QFETCH(QString, stop);

    DeviceFixture root;
    root.installShippedPacks();
    root.writePack(QStringLiteral("old.lng"), "[LANGUAJE]\nSMENU = Go\n");
    root.setLanguage(pack);
    StandIns standIns(root.path());
    const QString log = root.file(QStringLiteral("/notifications.log"));
    QProcess run;
    // No more than an interval separates one notification from the close that belongs to it: the
    // first screenshot has its wait too, so a run of three has three waits.
    startOnBus(run, root, standIns, log, {}, {"--shots", "3", "--interval", "2.5"});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);

    // Shown at the start and after each shot but the last, and closed
    // before each shot, so that no picture shows it.
    const QList<QJsonObject> got = calls(log);
    // Three pairs, a Notify and the CloseNotification that follows it. For taken = 1 they are
    // entries 2 and 3: shown after the first screenshot, closed before the second. After the third
    // nothing more is shown.
    QCOMPARE(got.size(), 6);
    const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    for (int taken = 0; taken < 3; ++taken) {
        const QJsonObject notify = got.at(2 * taken);
        QCOMPARE(notify.value("call").toString(), QStringLiteral("Notify"));
        QCOMPARE(notify.value("app").toString(), QStringLiteral("Vistrel"));
        // 0 asks the service for a new notification, as the one before has been closed by then.
        // The service's answer must be a number other than 0, and the close below has to name that
        // same number.
        QCOMPARE(notify.value("replaces").toInteger(), 0);
        QVERIFY(notify.value("id").toInteger() != 0);
        QCOMPARE(notify.value("summary").toString(), summary.arg(taken).arg(3));
        QCOMPARE(notify.value("actions").toArray(), QJsonArray({"stop", stop}));
        // The body has one line before the first screenshot and two afterwards. Taking the "saved"
        // line off the front leaves the line with the next time in both cases.
        QStringList lines = notify.value("body").toString().split(QLatin1Char('\n'));
        if (taken > 0) {
            // The file as the user would look for it, on one line.
            const QString file = root.file(phone + QStringLiteral("snap%1.png").arg(5 + taken));
            // The expected text comes from the same function that the program uses, so a mistake
            // in it would go unnoticed in the comparison alone. The length of at most 48
            // characters and the ending, such as /snapshot/snap6.png for taken = 1, are therefore
            // checked on their own.
            const QString shown = ShownPath::of(file);
            QVERIFY2(shown.size() <= 48 &&
                         shown.endsWith(QStringLiteral("/snapshot/snap%1.png").arg(5 + taken)),
                     qPrintable(shown));
            QCOMPARE(lines.takeFirst(), saved.arg(shown));
        }
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(next), qPrintable(lines.first()));
        QVERIFY(clock.match(lines.first().mid(next.size())).hasMatch());
        const QJsonObject close = got.at(2 * taken + 1);
        QCOMPARE(close.value("call").toString(), QStringLiteral("CloseNotification"));
        QCOMPARE(close.value("id"), notify.value("id"));
    }
    // The completion notice is the handset's, as before.
    QCOMPARE(notice(standIns), noticeOf(3));
    QCOMPARE(shots(root), (QStringList{"snap6.png", "snap7.png", "snap8.png"}));
}

void TestRunControl::stopFromTheNotification()
{
    DeviceFixture root;
    StandIns standIns(root.path());
    const QString log = root.file(QStringLiteral("/notifications.log"));
    QProcess run;
    // The option goes to notify_server, not to vistrel, because it stands in the list placed
    // before the second "--". One file, a counter of 6 and a notice that counts 1 show together
    // that the run ended after its first screenshot.
    startOnBus(run, root, standIns, log, {"--stop-after", "1"},
               {"--shots", "3", "--interval", "3"});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(shots(root), QStringList{"snap6.png"});
    compareShots(root, shots(root));
    QCOMPARE(counter(root), 6);
    QCOMPARE(notice(standIns), noticeOf(1));
    // A run that is stopped takes its notification down as well, so none is left on the desktop
    // offering to stop a run that has ended.
    QCOMPARE(calls(log).last().value("call").toString(), QStringLiteral("CloseNotification"));
}

void TestRunControl::realNotificationServers_data()
{
    QTest::addColumn<QString>("server");
    // A shell command run inside the session. An empty one lets the series go to its end, and the
    // expected number of files, 1 or 3, follows from that.
    QTest::addColumn<QString>("stop"); // how the user picks Stop, if at all
    QTest::newRow("dunst") << "dunst" << QString();
    QTest::newRow("dunst, Stop from its menu") << "dunst"
                                               << "dunstctl context";
    QTest::newRow("xfce4-notifyd") << "xfce4-notifyd" << QString();
    QTest::newRow("xfce4-notifyd, Stop from its button")
        << "xfce4-notifyd" << VISTREL_SOURCE_DIR "/tests/support/click-stop";
}

void TestRunControl::realNotificationServers()
{
    QFETCH(QString, server);
    QFETCH(QString, stop);
    const bool stopped = !stop.isEmpty();
    // Debian's own notification servers draw the progress on the X display
    // that the run takes pictures of: it is shown between the shots, and in
    // none of them. dunst tells only the connection that showed it of the
    // Stop picked in its menu. Stop is picked while the notification is
    // shown again after the first shot.
    DeviceFixture root;
    StandIns standIns(root.path());
    const QString between = root.file(QStringLiteral("/between.png"));
    // In the script $0 is vistrel and $1 the picture to write. With 3 seconds between shots, the
    // screen is captured at about 1.5 s, before the first, and Stop is picked at about 4.5 s,
    // between the first and the second. Only vistrel is started in the background, so $! still
    // means it at the end, and the final wait makes its exit status the script's.
    const QString script = QStringLiteral("\"$0\" -n 3 -d 3 & sleep 1.5\n"
                                          "import -window root PNG24:\"$1\"\n") +
                           (stopped ? QStringLiteral("sleep 3; %1\n").arg(stop) : QString()) +
                           QStringLiteral("wait $!\n");
    const ProgramRun run =
        runProgram({"dbus-run-session", "--",
                    QStringLiteral(VISTREL_SOURCE_DIR "/tests/support/notification-session"),
                    server, "sh", "-c", script, bin("vistrel"), between},
                   environment(root, standIns), 60000, root.path());
    if (run.exitCode == 97)
        QFAIL(run.err.constData());
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QImage shown = QImage(between, "PNG").convertToFormat(QImage::Format_RGB32);
    // The sizes are compared first because a capture that failed gives a null image. That would
    // differ from the expected picture too, and would pass the next check as if a notification had
    // been seen.
    QCOMPARE(shown.size(), screen->expected().size());
    QVERIFY2(shown != screen->expected(), "the server showed no notification between the shots");
    QCOMPARE(shots(root).size(), stopped ? 1 : 3);
    // The other half of the check: the notification was on the screen between the shots, yet each
    // saved picture has to equal the bare pattern.
    compareShots(root, shots(root));
    QCOMPARE(notice(standIns), noticeOf(stopped ? 1 : 3));
}

void TestRunControl::screenSaverHeldOff_data()
{
    // Shell text appended to the script, where $! is the run in the background. The killed run
    // gets SIGKILL, which it cannot handle, so the hold has to end because its connection to the
    // bus does. Such a run also leaves its lock file in the shared runtime folder, for a later run
    // to clear.
    QTest::addColumn<QString>("end");
    QTest::newRow("a run to its end") << "wait $!";
    QTest::newRow("a run stopped") << "\"$0\" --stop; wait $!";
    QTest::newRow("a run killed") << "kill -KILL $!; wait $!";
}

void TestRunControl::screenSaverHeldOff()
{
    QFETCH(QString, end);
    // GNOME's own services: the session manager says whether idleness is
    // held off, for the run's hold that reaches it through the freedesktop
    // interface. The hold is there during the run and gone after it, however
    // the run ended.
    DeviceFixture root;
    StandIns standIns(root.path());
    const QString said = root.file(QStringLiteral("/held.txt"));
    // The first answer is taken 1 s into a run of about 4 s. After the end, the loop asks up to 40
    // times with 0.05 s between, and leaves early once the answer is false. The last answer is
    // written whatever the loop saw, so a hold that stays shows up as a second "(true,)" in the
    // file.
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

void TestRunControl::busThatNeverAnswers_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::newRow("a run to its end") << false;
    QTest::newRow("--stop during a wait") << true;
}

void TestRunControl::busThatNeverAnswers()
{
    QFETCH(bool, stopped);
    // A session bus that takes connections and answers nothing: a real
    // dbus-daemon, stopped. No shot waits for it, and a stop still ends the
    // run.
    QProcess daemon;
    // The address printed on standard output is the one sure sign that the daemon listens, so it
    // is read before the daemon is stopped. Stopped earlier, it would have no address to give.
    daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address"});
    QVERIFY(daemon.waitForReadyRead(20000));
    const QString address = QString::fromLatin1(daemon.readLine()).trimmed();
    QVERIFY2(address.startsWith(QLatin1String("unix:")), qPrintable(address));
    ::kill(pid_t(daemon.processId()), SIGSTOP);
    // A stopped process does not act on SIGTERM until it is continued, hence SIGCONT first. The
    // guard runs when a check returns early too, and, being declared after the QProcess, it runs
    // before that object is destroyed.
    const auto resume = qScopeGuard([&daemon] {
        ::kill(pid_t(daemon.processId()), SIGCONT);
        daemon.terminate();
        daemon.waitForFinished();
    });

    DeviceFixture root;
    StandIns standIns(root.path());
    QProcessEnvironment env = environment(root, standIns);
    // Has to come after environment(), which removes the address.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(bin("vistrel"), {"--shots", stopped ? "3" : "2", "--interval", stopped ? "5" : "1"});
    if (stopped) {
        // The lock file shows that the run is under way, so that --stop has something to find. The
        // interval of 5 s leaves time for it to arrive before the first screenshot, which is why
        // no file is expected in this case.
        QTRY_COMPARE_WITH_TIMEOUT(lockFiles().size(), 1, 20000);
        const ProgramRun stop = runProgram({bin("vistrel"), "--stop"}, env, 20000);
        QCOMPARE(stop.exitCode, 0);
    }
    // The run needs about 2 s by itself. D-Bus calls usually give up after 25 s, so a run that
    // blocks on even one unanswered call goes past the 20 s allowed here.
    QVERIFY2(run.waitForFinished(20000), "the run waited for the bus");
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(shots(root), stopped ? QStringList() : (QStringList{"snap6.png", "snap7.png"}));
    QCOMPARE(notice(standIns), noticeOf(stopped ? 0 : 2));
}

void TestRunControl::notificationServerThatNeverAnswers()
{
    // The first shot comes after its wait, not after the server's silence.
    DeviceFixture root;
    StandIns standIns(root.path());
    const QString log = root.file(QStringLiteral("/notifications.log"));
    QProcess run;
    // Taken before the start, so the time measured includes starting the bus, the service and the
    // program. With a wait of 2.5 s, the limit of 4.5 s leaves 2 s for that.
    const QDateTime begun = QDateTime::currentDateTime();
    startOnBus(run, root, standIns, log, {"--never-answer"}, {"--shots", "2", "--interval", "2.5"});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(shots(root), (QStringList{"snap6.png", "snap7.png"}));
    // The time the file was last written stands for the moment of the screenshot, which spares the
    // test from watching the folder.
    const qint64 firstShotMs =
        begun.msecsTo(QFileInfo(root.file(phone + "snap6.png")).lastModified());
    // A wait for the server's first answer (3 s) would bring it past 5.5 s.
    QVERIFY2(firstShotMs < 4500, qPrintable(QString::number(firstShotMs)));
    // Shows that the service was really asked. If it had not been reached at all, the timing above
    // would prove nothing about its silence.
    QCOMPARE(calls(log).first().value("call").toString(), QStringLiteral("Notify"));
}

void TestRunControl::stopDuringAWait()
{
    DeviceFixture root;
    StandIns standIns(root.path());
    QProcess run;
    start(run, root, standIns, {"--shots", "3", "--interval", "2"});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root.file(phone + "snap6.png")), 20000);
    // The interval is 2 s, so some 1.7 s of the second wait remain when the signal arrives, and a
    // second screenshot would mean that the stop came too late.
    QTest::qWait(300); // into the second wait
    ::kill(pid_t(run.processId()), SIGTERM);
    QVERIFY(run.waitForFinished(20000));
    // NormalExit means that the program handled SIGTERM and ended by itself. If the signal had
    // killed it, QProcess would report a crash, and neither counter, notice nor removal of the
    // lock file could be relied on.
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(shots(root), QStringList{"snap6.png"});
    QCOMPARE(counter(root), 6);
    QCOMPARE(notice(standIns), noticeOf(1));
    QVERIFY(lockFiles().isEmpty());
}

void TestRunControl::stopDuringWrites_data()
{
    QTest::addColumn<int>("signal");
    // Different delays make it likely that the signal lands in different steps of a screenshot.
    // The exact step is left to chance, so the checks hold for any of them.
    QTest::addColumn<int>("afterMs");
    // Shots back to back on a large screen: the signal lands in a grab, an
    // encode or a write.
    QTest::newRow("SIGTERM after 250 ms") << int(SIGTERM) << 250;
    QTest::newRow("SIGTERM after 700 ms") << int(SIGTERM) << 700;
    QTest::newRow("SIGINT after 1100 ms") << int(SIGINT) << 1100;
}

void TestRunControl::stopDuringWrites()
{
    QFETCH(int, signal);
    QFETCH(int, afterMs);

    DeviceFixture root;
    StandIns standIns(root.path());
    QProcess run;
    // A thousand pictures of this size take far longer than the longest delay, so the signal finds
    // the run at work.
    start(run, root, standIns, {"--shots", "1000", "--interval", "0"});
    QVERIFY(run.waitForStarted());
    QTest::qWait(afterMs);
    ::kill(pid_t(run.processId()), signal);
    QVERIFY(run.waitForFinished(20000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);

    // Whole files only, numbered from 6 without a gap; nothing half-written.
    const QStringList names = shots(root);
    // At least one picture is asked for even at the shortest delay; without it the loop and the
    // comparison below would pass with nothing checked.
    QVERIFY(!names.isEmpty());
    // Depends on shots() sorting by number: with five files, index 4 has to be snap10.png, after
    // snap9.png.
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(names.at(i), QStringLiteral("snap%1.png").arg(6 + i));
    compareShots(root, names);
    // The stored number is that of the last file: four files are snap6.png to snap9.png, and the
    // counter has to be 9. A picture saved but not counted, or counted but not saved, breaks this.
    QCOMPARE(counter(root), 5 + int(names.size()));
    QCOMPARE(notice(standIns), noticeOf(int(names.size())));
}

void TestRunControl::stopCommand_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("a run going") << "running";
    QTest::newRow("no run") << "none";
    QTest::newRow("lock files of killed runs") << "stale";
}

void TestRunControl::stopCommand()
{
    QFETCH(QString, situation);

    DeviceFixture root;
    StandIns standIns(root.path());
    QProcess run, bystander;
    // The "stale" case needs a real run as well, for the lock file that it leaves and for the form
    // of its name.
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
        // Lock files are named PREFIX-PID.lock. Taking the prefix from the killed run's file makes
        // the forged one differ in the process number alone, so --stop has no reason in the name
        // to pass it over. Nothing holds a lock on it.
        const QString prefix = lockFiles().first().section(QLatin1Char('-'), 0, 0);
        TempRoot::writeFile(
            runtime.filePath(
                QStringLiteral("vistrel/%1-%2.lock").arg(prefix).arg(bystander.processId())),
            QByteArray());
    }

    QProcess stop;
    start(stop, root, standIns, {"--stop"});
    QVERIFY(stop.waitForFinished(40000));
    // Both streams are joined, since the test is about what is said and not about which stream it
    // is said on.
    const QByteArray said = stop.readAllStandardOutput() + stop.readAllStandardError();
    if (situation == QLatin1String("running")) {
        QCOMPARE(stop.exitCode(), 0);
        QVERIFY2(said.contains("vistrel: stopped the run in progress for "), said.constData());
        // When --stop returns, the run has ended (looked at without reaping
        // it, which is QProcess's part), as a stopped run does.
        // The kernel lets go of the lock as the process ends, a moment before
        // it can be waited for.
        siginfo_t ended{};
        // WNOWAIT leaves the process to be reaped by QProcess in waitForFinished() below. With
        // WNOHANG, waitid() returns 0 also when nothing has ended yet, so the process number in
        // the zeroed structure is what tells the two apart. One second covers the moment between
        // the release of the lock and the end of the process.
        QTRY_VERIFY_WITH_TIMEOUT(
            waitid(P_PID, id_t(run.processId()), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                ended.si_pid == pid_t(run.processId()),
            1000);
        QVERIFY(run.waitForFinished());
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(shots(root), QStringList());
        QCOMPARE(notice(standIns), noticeOf(0));
        // A run that saved nothing still stores a number: 5, the one before snap6.png, so that the
        // next series starts where this one would have.
        QCOMPARE(counter(root), 5);
    } else {
        // A run that was killed counts as no run: the status and the message are the same as when
        // none was ever started.
        QCOMPARE(stop.exitCode(), 1);
        QVERIFY2(said.contains("vistrel: no run in progress for " + root.path().toLocal8Bit()),
                 said.constData());
    }
    // In the "stale" case nothing but --stop has run since the kill, so it was --stop that removed
    // both files, the killed run's and the forged one.
    QVERIFY(lockFiles().isEmpty());
    if (situation == QLatin1String("stale")) {
        // A signal sent to the number in the forged file's name would have ended the sleep.
        QCOMPARE(bystander.state(), QProcess::Running);
        bystander.kill();
        bystander.waitForFinished();
    }
}

void TestRunControl::lockFolders_data()
{
    QTest::addColumn<QString>("runtimeHolds"); // what is at $XDG_RUNTIME_DIR/vistrel
    QTest::addColumn<bool>("runHasRuntime");   // the run was started with XDG_RUNTIME_DIR
    QTest::newRow("a file where the folder goes") << "file" << true;
    QTest::newRow("a pipe where the folder goes") << "pipe" << true;
    QTest::newRow("a link to another folder") << "link" << true;
    // Here --stop does have XDG_RUNTIME_DIR while the run had none, so --stop must look in other
    // places than its own runtime folder.
    QTest::newRow("a run without XDG_RUNTIME_DIR") << "nothing" << false;
}

void TestRunControl::lockFolders()
{
    QFETCH(QString, runtimeHolds);
    QFETCH(bool, runHasRuntime);
    // Wherever the run has to keep its lock, --stop finds it there.
    DeviceFixture root;
    StandIns standIns(root.path());
    // A runtime folder of this test's own, since what is put in the way in it would break the
    // tests that use the shared one.
    QTemporaryDir ownRuntime, victim;
    const QString there = ownRuntime.filePath(QStringLiteral("vistrel"));
    // For "nothing" no branch applies and the place stays free.
    if (runtimeHolds == QLatin1String("file"))
        TempRoot::writeFile(there, "not a folder");
    else if (runtimeHolds == QLatin1String("pipe"))
        QCOMPARE(mkfifo(QFile::encodeName(there).constData(), 0600), 0);
    else if (runtimeHolds == QLatin1String("link"))
        QVERIFY(QFile::link(victim.path(), there));
    // The digits are Qt's flags for owner, user, group and others, so 0x7755 is mode 0755.
    // QTemporaryDir makes its folder 0700; widening it first lets the check at the end notice a
    // run that followed the link and narrowed the permissions.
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
    // lockFiles() cannot be used, because where the lock ends up differs between the rows. Asking
    // the process itself works for any place, and needs vistrel to be the direct child, as it is
    // here.
    QTRY_VERIFY_WITH_TIMEOUT(holdsItsLockFile(run.processId()), 20000);
    const ProgramRun stop = runProgram({bin("vistrel"), "--stop"}, env, 40000);
    QVERIFY2(stop.exitCode == 0, stop.err.constData());
    QVERIFY(run.waitForFinished(20000));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(notice(standIns), noticeOf(0));
    // What a link led to is left as it was.
    QCOMPARE(QFileInfo(victim.path()).permissions(), QFileDevice::Permissions(0x7755));
    // In the row with the link nothing may be written through it. In the other rows the folder is
    // not linked to, and this holds by itself.
    QVERIFY(QDir(victim.path()).isEmpty());
}

void TestRunControl::stopFromAnotherSession_data()
{
    QTest::addColumn<bool>("squatted");      // another user made /tmp/vistrel-UID first
    QTest::addColumn<bool>("runHasRuntime"); // the run was started with XDG_RUNTIME_DIR
    QTest::newRow("another XDG_RUNTIME_DIR") << false << true;
    QTest::newRow("/tmp/vistrel-UID taken by another user") << true << true;
    QTest::newRow("/tmp/vistrel-UID taken, run without XDG_RUNTIME_DIR") << true << false;
}

void TestRunControl::stopFromAnotherSession()
{
    QFETCH(bool, squatted);
    QFETCH(bool, runHasRuntime);
    // --stop from a terminal finds a run that a service or another session
    // started, whatever runtime folder each was given.
    DeviceFixture root;
    StandIns standIns(root.path());
    // The run and --stop get a runtime folder each, so neither finds the other's lock by looking
    // in its own. The third folder is put in the place of /tmp/vistrel-UID in the squatted rows.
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
        // Tries the same unshare options on a harmless command first, so that a machine that
        // forbids mount namespaces skips the test instead of failing it.
        if (runProgram({"unshare", "--mount", "--propagation", "private", "true"}, runEnv)
                .exitCode != 0)
            QSKIP("no mount namespace can be made here, to take /tmp/vistrel-UID's place");
        // In the inner script $0 is the squatter's folder and $1 the one in /tmp; shift drops the
        // latter, and "$@" is then the vistrel command. unshare and sh both replace themselves by
        // exec, so the process number that QProcess knows ends up as vistrel's own, which
        // holdsItsLockFile() and nsenter depend on. Private propagation keeps the mount from
        // showing outside.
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
    // Once vistrel holds its lock, the mount and both execs are done. nsenter must not run
    // earlier, or it could enter the namespace before the folder is in place.
    QTRY_VERIFY_WITH_TIMEOUT(holdsItsLockFile(run.processId()), 20000);
    // Without entering the run's mount namespace, --stop would see the machine's real
    // /tmp/vistrel-UID and not the squatted one that the row is about.
    if (squatted)
        stopCommand =
            QStringList{"nsenter", "--target", QString::number(run.processId()), "--mount", "--"} +
            stopCommand;
    const ProgramRun stop = runProgram(stopCommand, stopEnv, 40000);
    QVERIFY2(stop.exitCode == 0, stop.err.constData());
    QVERIFY(run.waitForFinished(20000));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(notice(standIns), noticeOf(0));
    // Neither the run nor --stop may leave anything in a folder that belongs to another user.
    QVERIFY(QDir(squat.path()).isEmpty());
}

void TestRunControl::killedRunsLeaveNoLockFiles()
{
    // Runs that were killed leave their lock files; the next run clears them.
    DeviceFixture root;
    StandIns standIns(root.path());
    for (int i = 0; i < 3; ++i) {
        QProcess killed;
        start(killed, root, standIns, {"--shots", "3", "--interval", "5"});
        QVERIFY(killed.waitForStarted());
        const QString own = QStringLiteral("-%1.lock").arg(killed.processId());
        // Looks for this run's own file rather than a count, because for a moment the file of the
        // run before may still lie beside it.
        QTRY_VERIFY_WITH_TIMEOUT(lockFiles().join(QLatin1Char(' ')).contains(own), 20000);
        killed.kill();
        QVERIFY(killed.waitForFinished());
    }
    // Each run cleared what the one before it left.
    QCOMPARE(lockFiles().size(), 1);
    // A run that ends normally removes the leftover as well as its own file, which also leaves the
    // shared folder empty for the tests that follow.
    QProcess run;
    start(run, root, standIns, {"--shots", "1", "--interval", "0"});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);
    QVERIFY2(lockFiles().isEmpty(), qPrintable(lockFiles().join(QLatin1Char(' '))));
}

void TestRunControl::commandLineRun()
{
    DeviceFixture root;
    root.writeRecord(9, 4, 1);
    // Kept to be compared byte for byte at the end: a run from the command line leaves the record
    // file as it found it.
    const QByteArray record = TempRoot::readFile(root.file(HandsetPaths::recordFile));
    StandIns standIns(root.path());
    QProcess run;
    QProcessEnvironment env = environment(root, standIns);
    // The dynamic loader names every library it loads.
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(root.path());
    run.start(bin("vistrel"), {"--shots", "2", "--interval", "0"});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);
    // A run without the window does without Qt's GUI libraries, and without
    // a session bus without Qt D-Bus.
    const QByteArray loaded = run.readAllStandardError();
    // Shows that the loader's list was really written. Without this, an empty output would satisfy
    // the checks for absent libraries below.
    QVERIFY(loaded.contains("libQt6Core.so"));
    QVERIFY2(!loaded.contains("libQt6Gui.so") && !loaded.contains("libQt6Widgets.so") &&
                 !loaded.contains("libQt6DBus.so"),
             loaded.constData());
    QCOMPARE(shots(root), (QStringList{"snap6.png", "snap7.png"}));
    compareShots(root, shots(root));
    QCOMPARE(counter(root), 7);
    QCOMPARE(TempRoot::readFile(root.file(HandsetPaths::recordFile)), record);
    const QList<StandIns::Call> calls = standIns.calls();
    // One alert for each of the two screenshots, then the notice.
    QCOMPARE(calls.size(), 3);
    QCOMPARE(calls.at(0).program, QByteArray("alert"));
    QCOMPARE(calls.at(1).program, QByteArray("alert"));
    QCOMPARE(notice(standIns), noticeOf(2));
}

void TestRunControl::commandLineOptions_data()
{
    QTest::addColumn<QStringList>("arguments"); // OUT stands for a folder of the test's
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("files"); // in the phone's folder, or OUT's with -o
    QTest::addColumn<int>("stored");        // the number stored afterwards; -1 for none
    QTest::addColumn<bool>("sounds");       // the alert and the notice are run
    QTest::addColumn<QString>("error");     // the start of the first line on standard error

    const QStringList two{"snap6.png", "snap7.png"};
    QTest::newRow("-n 2 -d 0") << QStringList{"-n", "2", "-d", "0"} << 0 << two << 7 << true
                               << QString();
    QTest::newRow("fractions of a second")
        << QStringList{"--shots", "2", "--interval", "0.25"} << 0 << two << 7 << true << QString();
    QTest::newRow("--delay, as scrot's") << QStringList{"--delay", ".5", "-n", "1"} << 0
                                         << QStringList{"snap6.png"} << 6 << true << QString();
    QTest::newRow("quiet") << QStringList{"-q", "-n", "2", "-d", "0"} << 0 << two << 7 << false
                           << QString();
    // OUT holds snap3.png and snap10.png: the series goes on from 10, and
    // the store's number is left alone.
    QTest::newRow("an output folder")
        << QStringList{"-n", "2", "-d", "0", "-o", "OUT"} << 0
        << QStringList{"snap10.png", "snap11.png", "snap12.png", "snap3.png"} << -1 << true
        << QString();
    QTest::newRow("an output folder to be made")
        << QStringList{"-n", "1", "-d", "0", "--output", "OUT/new"} << 0 << QStringList{"snap1.png"}
        << -1 << true << QString();
    // snap3.png is a plain file, so no folder can be made there. Listing it as a folder finds
    // nothing, hence the empty list of files. The alert column stays true because the run had
    // begun and its notice is still shown.
    QTest::newRow("an output folder that cannot be")
        << QStringList{"-n", "1", "-d", "0", "-o", "OUT/snap3.png"} << 1 << QStringList() << -1
        << true << "vistrel: cannot write ";
}

void TestRunControl::commandLineOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, files);
    QFETCH(int, stored);
    QFETCH(bool, sounds);
    QFETCH(QString, error);

    DeviceFixture root;
    StandIns standIns(root.path());
    QTemporaryDir out;
    TempRoot::writeFile(out.filePath(QStringLiteral("snap3.png")), "kept");
    TempRoot::writeFile(out.filePath(QStringLiteral("snap10.png")), "kept");
    // Replaces the letters wherever they occur, so "OUT/new" becomes a folder inside the temporary
    // one. Arguments in the rows must not contain OUT in any other sense.
    arguments.replaceInStrings(QStringLiteral("OUT"), out.path());
    const ProgramRun run = runProgram(QStringList{bin("vistrel")} + arguments,
                                      environment(root, standIns), 60000, root.path());
    QCOMPARE(run.exitCode, status);
    QCOMPARE(run.out, QByteArray());
    const QByteArrayList ours = run.ours();
    QVERIFY2(error.isEmpty() ? ours.isEmpty() : ours.value(0).startsWith(error.toUtf8()),
             run.err.constData());
    // Finds the option in either spelling, and the folder is the argument after it. With neither,
    // the index is -1 and the phone's folder is looked at instead.
    const int output =
        int(arguments.indexOf(QRegularExpression(QStringLiteral("^(-o|--output)$"))));
    const QString folder = output < 0 ? root.file(phone) : arguments.at(output + 1);
    // Sorted by name and not by number, unlike shots(), so the rows list snap10.png before
    // snap3.png.
    QStringList found = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QCOMPARE(found, files);
    for (const QString &name : std::as_const(found)) {
        // The two files put there beforehand hold the text "kept" and are no pictures; whatever
        // else is in the folder must be a PNG of the screen.
        if (TempRoot::readFile(folder + QLatin1Char('/') + name) != "kept")
            QVERIFY(QImage(folder + QLatin1Char('/') + name, "PNG")
                        .convertToFormat(QImage::Format_RGB32) == screen->expected());
    }
    if (output >= 0) {
        QCOMPARE(TempRoot::readFile(out.filePath(QStringLiteral("snap3.png"))), QByteArray("kept"));
        QVERIFY(shots(root).isEmpty());
    }
    // The rows write -1 for "nothing stored", which counter() reports as -1000.
    QCOMPARE(counter(root), stored == -1 ? -1000 : stored);
    QCOMPARE(standIns.calls().isEmpty(), !sounds);
}

void TestRunControl::screenshotToStandardOutput()
{
    // For a pipe to an image viewer: the PNG, and nothing else, on
    // standard output; no file, no stored number.
    DeviceFixture root;
    StandIns standIns(root.path());
    const ProgramRun run = runProgram({bin("vistrel"), "-n", "1", "-d", "0", "-o", "-"},
                                      environment(root, standIns), 60000, root.path());
    QCOMPARE(run.exitCode, 0);
    // The PNG signature has to be the very first bytes, so a message printed ahead of the picture
    // would be caught here.
    QVERIFY(run.out.startsWith("\x89PNG\r\n\x1a\n"));
    QVERIFY(QImage::fromData(run.out, "PNG").convertToFormat(QImage::Format_RGB32) ==
            screen->expected());
    QVERIFY(shots(root).isEmpty());
    QCOMPARE(counter(root), -1000);
    // The handset's programs ran; what they said went to standard error.
    QCOMPARE(standIns.calls().size(), 2);
    // All four have to turn up on standard error. One missing would have been lost, or would have
    // gone to standard output, into the picture.
    QCOMPARE(run.err.count(StandIns::noise), 4);
}

void TestRunControl::closedStandardDescriptors()
{
    // A run started with standard input, output and error closed has
    // /dev/null in their place, not the first descriptors it opens, which
    // would receive what is meant for them (an error line in a screenshot's
    // file, say).
    DeviceFixture root;
    StandIns standIns(root.path());
    QProcess run;
    run.setProcessEnvironment(environment(root, standIns));
    run.setWorkingDirectory(root.path());
    // The shell closes the three descriptors and then replaces itself by vistrel, so the process
    // number stays the same. The wait of 60 s keeps the run alive while it is looked at, and -q
    // leaves out the alert and the notice.
    run.start(QStringLiteral("sh"),
              {"-c", "exec \"$0\" -n 1 -d 60 -q <&- >&- 2>&-", bin("vistrel")});
    QVERIFY2(run.waitForStarted(), qPrintable(run.errorString()));
    // Before the exec, this process is still the shell, whose descriptors say nothing about
    // vistrel, so the link to its executable is checked along with them. The kernel gives that
    // link as a resolved path, so VISTREL_BIN_DIR has to be absolute and free of symbolic links
    // for the two to match.
    const QString process = QStringLiteral("/proc/%1/").arg(run.processId());
    const QDir fds(process + QStringLiteral("fd"));
    // Once the program holds more than three, the first three have been had.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::symLinkTarget(process + QStringLiteral("exe")) ==
                                     bin("vistrel") &&
                                 fds.entryList(QDir::System).size() > 3,
                             20000);
    for (const char *fd : {"0", "1", "2"})
        QCOMPARE(QFile::symLinkTarget(fds.filePath(QLatin1String(fd))),
                 QStringLiteral("/dev/null"));
    run.terminate();
    QVERIFY(run.waitForFinished(30000));
}

void TestRunControl::standardOutputThatTakesNoScreenshot_data()
{
    QTest::addColumn<QString>("output"); // what standard output is
    // 2 is for a request that is refused before any work is done, 1 for a run that started and
    // could not deliver its picture.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("says");

    // Refused before the run starts: nothing is written anywhere.
    QTest::newRow("closed") << "closed" << 2
                            << QByteArray("vistrel: standard output is closed: --output - has "
                                          "nowhere to write the screenshot");
    // As gzip and zstd refuse to write binary to one.
    QTest::newRow("a terminal") << "terminal" << 2
                                << QByteArray("vistrel: --output - writes no PNG to a terminal: "
                                              "send standard output to a file or a program");
    QTest::newRow("a full disk") << "/dev/full" << 1
                                 << QByteArray("vistrel: cannot write standard output: No space "
                                               "left on device");
}

void TestRunControl::standardOutputThatTakesNoScreenshot()
{
    QFETCH(QString, output);
    QFETCH(int, status);
    QFETCH(QByteArray, says);

    DeviceFixture root;
    StandIns standIns(root.path());
    // The test holds the controlling side of a new pseudo-terminal. O_NOCTTY keeps it from
    // becoming the test's own terminal, and O_NONBLOCK lets the read further down return at once
    // when nothing was written.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0);
    // Closed on exec, so the child gets the terminal only as the copy that dup2() makes, which
    // does not carry that flag.
    const int screen = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(screen >= 0);
    QProcess run;
    // The modifier runs in the child after QProcess has set up its channels and before the program
    // is executed, so it has the last word on what standard output is.
    if (output == QLatin1String("closed"))
        run.setChildProcessModifier([] { close(STDOUT_FILENO); });
    else if (output == QLatin1String("terminal"))
        run.setChildProcessModifier([screen] { dup2(screen, STDOUT_FILENO); });
    else
        run.setStandardOutputFile(output);
    start(run, root, standIns, {"-n", "1", "-d", "0", "-o", "-"});
    QVERIFY(run.waitForFinished(60000));
    close(screen);
    char written[64];
    // Read after the program has ended and the test's own terminal side is closed, so it does not
    // miss late output. Zero or an error means that no byte of a picture reached the terminal.
    const ssize_t onTerminal = read(terminal, written, sizeof written);
    close(terminal);
    QCOMPARE(run.exitCode(), status);
    QCOMPARE(ProgramRun::oursIn(run.readAllStandardError()), QByteArrayList{says});
    QVERIFY(onTerminal <= 0);
    QVERIFY(shots(root).isEmpty());
    QCOMPARE(counter(root), -1000);
    // A refused run plays no alert and shows no notice.
    QCOMPARE(standIns.calls().isEmpty(), status == 2);
}

void TestRunControl::storeThatCannotBeWritten_data()
{
    QTest::addColumn<QString>("store");
    // Without its folder there is no store (no memory card): that is no
    // failure (tst_capture's withoutMemoryCard). Something in the way is.
    QTest::newRow("a folder where the store is") << "folder";
    QTest::newRow("a file where its folder is") << "file";
    // Root writes into a read-only folder all the same.
    if (geteuid() != 0)
        QTest::newRow("a read-only folder") << "read-only";
}

void TestRunControl::storeThatCannotBeWritten()
{
    QFETCH(QString, store);
    // The shots are saved, but the last number is not stored: said on
    // standard error, in the notice and by the exit status.
    DeviceFixture root;
    const QString folder = QFileInfo(root.file(HandsetPaths::store)).path();
    if (store == QLatin1String("folder")) {
        // The name has to be the store's own file name. mkdir() fails if something of that name
        // exists, so the row also relies on a fixture that has no store file yet.
        QVERIFY(QDir(folder).mkdir(QStringLiteral("ss.cfg")));
    } else if (store == QLatin1String("file")) {
        QVERIFY(QDir(folder).removeRecursively());
        TempRoot::writeFile(folder, "not a folder");
    } else {
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }
    StandIns standIns(root.path());
    const ProgramRun run = runProgram({bin("vistrel"), "--shots", "2", "--interval", "0"},
                                      environment(root, standIns), 60000, root.path());
    // Given back before the checks, since a failed one returns at once and the temporary root
    // could then not be removed.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(shots(root), (QStringList{"snap6.png", "snap7.png"}));
    // The fixed part of the message, up to the reason. The stored number would have been 7, that
    // of the second file.
    const QByteArray said = "vistrel: cannot store the last number, 7, in " +
                            QFile::encodeName(root.file(HandsetPaths::store)) + ": ";
    const QByteArrayList ours = run.ours();
    QVERIFY2(ours.size() == 1 && ours.first().startsWith(said), run.err.constData());
    const QList<StandIns::Call> calls = standIns.calls();
    QCOMPARE(calls.last().program, QByteArray("showQ"));
    QCOMPARE(calls.last().arguments.value(1), QByteArray("incomplete"));
    // What is left after the fixed part is the reason. The notice has to carry the same reason
    // word for word, so it is taken from here and not written out for each row.
    const QByteArray why = ours.first().mid(said.size());
    QCOMPARE(calls.last().arguments.value(2),
             "The number of the last screenshot was not stored: " + why +
                 "\nGo My Documents/snapshot View the results");
}

void TestRunControl::stopWhileTheStoreIsLocked_data()
{
    QTest::addColumn<bool>("command"); // --stop, or else SIGTERM
    QTest::newRow("SIGTERM after the last shot") << false;
    QTest::newRow("--stop during the first wait") << true;
}

void TestRunControl::stopWhileTheStoreIsLocked()
{
    QFETCH(bool, command);
    // Another program holds the store's lock and does not let go: a stop
    // ends the run's wait for it, and the number is said not to be stored.
    DeviceFixture root;
    StandIns standIns(root.path());
    // The lock is taken on the folder that holds the store. It belongs to this open descriptor,
    // and O_CLOEXEC keeps the children from inheriting it, so the run cannot share the lock and
    // close() below does release it.
    const int folder = ::open(QFile::encodeName(QFileInfo(root.file(HandsetPaths::store)).path()),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QCOMPARE(flock(folder, LOCK_EX), 0);
    const QByteArray stored = TempRoot::readFile(root.file(HandsetPaths::store));
    QProcess run;
    // With --stop the run is ended in its first wait of 5 s, before any picture. With SIGTERM the
    // single picture is taken at once, and the run is then left waiting for the lock.
    start(run, root, standIns, {"--shots", command ? "3" : "1", "--interval", command ? "5" : "0"});
    QVERIFY(run.waitForStarted());
    if (command) {
        // --stop needs the run's own lock file, which is a different one from the store's lock
        // held by this test.
        QTRY_VERIFY_WITH_TIMEOUT(holdsItsLockFile(run.processId()), 20000);
        QProcess stop;
        start(stop, root, standIns, {"--stop"});
        QVERIFY(stop.waitForFinished(40000));
        QVERIFY2(stop.exitCode() == 0, stop.readAllStandardError().constData());
    } else {
        // Once the file exists, what remains for the run is to store its number, and that is where
        // it is held up.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root.file(phone + "snap6.png")), 20000);
        ::kill(pid_t(run.processId()), SIGTERM);
    }
    // Well before the half minute that a wait for the lock lasts.
    QVERIFY(run.waitForFinished(20000));
    ::close(folder);
    QCOMPARE(run.exitCode(), 1);
    QCOMPARE(TempRoot::readFile(root.file(HandsetPaths::store)), stored);
    // The number that could not be stored is 6 after one picture, and 5, the one before snap6.png,
    // when the run was stopped without any.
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

void TestRunControl::busSourcesModuleWithoutGui()
{
    // A run on a desktop that needs the portal loads the module of bus
    // sources, which keeps Qt's GUI libraries out as the program does.
    QProcess readelf;
    // Lists the libraries that the module itself asks for, not those that its libraries need in
    // turn. The check for Qt D-Bus shows that the list was read, so the absence of the GUI
    // libraries means something.
    readelf.start(QStringLiteral("readelf"), {"-d", bin("vistrel-bus-sources.so")});
    QVERIFY(readelf.waitForFinished(20000));
    QCOMPARE(readelf.exitCode(), 0);
    const QByteArray needed = readelf.readAllStandardOutput();
    QVERIFY(needed.contains("[libQt6DBus.so"));
    QVERIFY2(!needed.contains("libQt6Gui.so") && !needed.contains("libQt6Widgets.so"),
             needed.constData());
}

namespace {

// A copy of the program in a folder of its own, without its modules.
struct ProgramAlone
{
    // Members are initialised in the order declared: the path needs the folder, and the copy needs
    // the path. The folder goes away with the object, so the object has to outlive the process
    // started from it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vistrel"));
    // QFile::copy() keeps the permissions, so the copy can be executed. A constructor cannot
    // report a failure to Qt Test, hence the flag for the test to check.
    const bool ready = QFile::copy(bin("vistrel"), path);

    // Whether the error names the module, as the program would find it.
    bool names(const QByteArray &err, const char *module) const
    {
        // Asks for the full path in this folder, which shows that the program looks for its
        // modules beside itself and did not pick up those of the build.
        return err.contains(QFile::encodeName(dir.filePath(QLatin1String(module))));
    }
};

} // namespace

void TestRunControl::windowModuleMissing()
{
    // The program alone, without the module that holds its window.
    TempRoot root;
    StandIns standIns(root.path());
    const ProgramAlone alone;
    QVERIFY(alone.ready);
    QProcess vistrel;
    vistrel.setProcessEnvironment(environment(root, standIns));
    // Started by hand, because start() would run the program in the build folder, which has its
    // modules next to it.
    vistrel.start(alone.path, {});
    QVERIFY(vistrel.waitForFinished(20000));
    QCOMPARE(vistrel.exitCode(), 1);
    const QByteArray err = vistrel.readAllStandardError();
    QVERIFY2(err.startsWith("vistrel: cannot show the window: ") &&
                 alone.names(err, "vistrel-window.so"),
             err.constData());
}

void TestRunControl::progressModuleMissing()
{
    // On a session bus, the program alone runs its series without showing
    // its progress, and says so.
    DeviceFixture root;
    StandIns standIns(root.path());
    const ProgramAlone alone;
    QVERIFY(alone.ready);
    const QString log = root.file(QStringLiteral("/notifications.log"));
    QProcess run;
    startOnBus(run, root, standIns, log, {}, {"--shots", "1", "--interval", "0"}, alone.path);
    QVERIFY(run.waitForFinished(60000));
    // Without its progress the series is still complete, so the missing module costs a line on
    // standard error and not the exit status.
    QCOMPARE(run.exitCode(), 0);
    // The bus and the notification service share this stream, so the message is looked for
    // anywhere in it and not at its start.
    const QByteArray err = run.readAllStandardError();
    QVERIFY2(err.contains("vistrel: the run's progress is not shown: ") &&
                 alone.names(err, "vistrel-progress.so"),
             err.constData());
    QCOMPARE(shots(root), QStringList{"snap6.png"});
    QCOMPARE(notice(standIns), noticeOf(1));
    QVERIFY(calls(log).isEmpty());
}

void TestRunControl::badOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // the first line on standard error

    QTest::newRow("no shots") << QStringList{"--shots", "0"} << 2
                              << "vistrel: --shots wants a whole number from 1 to 1000000, not '0'";
    QTest::newRow("shots not a number")
        << QStringList{"--shots", "three"} << 2
        << "vistrel: --shots wants a whole number from 1 to 1000000, not 'three'";
    QTest::newRow("shots missing their number")
        << QStringList{"--shots"} << 2 << "vistrel: Missing value after '--shots'.";
    // The rows fill in the rejected text exactly as typed: the message quotes the argument and not
    // a number worked out from it.
    const QString seconds = QStringLiteral(
        "vistrel: --interval wants a number of seconds from 0 to 86400, to the millisecond at "
        "most, not '%1'");
    QTest::newRow("negative interval")
        << QStringList{"--shots", "2", "--interval", "-1"} << 2 << seconds.arg("-1");
    // Half a millisecond, finer than the smallest step allowed; 86400.001 below is a single
    // millisecond above the largest value.
    QTest::newRow("finer than a millisecond")
        << QStringList{"-n", "2", "-d", "0.0005"} << 2 << seconds.arg("0.0005");
    QTest::newRow("an exponent") << QStringList{"-n", "2", "-d", "1e3"} << 2 << seconds.arg("1e3");
    QTest::newRow("a lone point") << QStringList{"-n", "2", "-d", "."} << 2 << seconds.arg(".");
    QTest::newRow("longer than a day")
        << QStringList{"-n", "2", "-d", "86400.001"} << 2 << seconds.arg("86400.001");
    // The two spellings name one option, so they count together and the message uses the main
    // name.
    QTest::newRow("--delay and --interval both")
        << QStringList{"-n", "2", "-d", "1", "--delay", "2"} << 2
        << "vistrel: --interval may be given once";
    QTest::newRow("standard output for two shots")
        << QStringList{"-n", "2", "-o", "-"} << 2
        << "vistrel: --output - writes one screenshot to standard output, not 2";
    QTest::newRow("card and output folder")
        << QStringList{"-n", "1", "--card", "-o", "/tmp"} << 2
        << "vistrel: --card and --output name two places: give one";
    QTest::newRow("an empty output folder")
        << QStringList{"-n", "1", "-o", ""} << 2
        << "vistrel: --output wants a folder, or - for standard output";
    QTest::newRow("quiet without shots")
        << QStringList{"-q"} << 2 << "vistrel: --quiet goes with --shots";
    QTest::newRow("interval without shots")
        << QStringList{"--interval", "3"} << 2 << "vistrel: --interval goes with --shots";
    QTest::newRow("card without shots")
        << QStringList{"--card"} << 2 << "vistrel: --card goes with --shots";
    QTest::newRow("shots twice") << QStringList{"--shots", "2", "--shots", "3"} << 2
                                 << "vistrel: --shots may be given once";
    QTest::newRow("stop with a run") << QStringList{"--stop", "--shots", "2"} << 2
                                     << "vistrel: --stop takes no other option of Vistrel's";
    QTest::newRow("unknown option")
        << QStringList{"--colour"} << 2 << "vistrel: Unknown option 'colour'.";
    QTest::newRow("stray argument")
        << QStringList{"snap.png"} << 2 << "vistrel: unexpected argument 'snap.png'";
    QTest::newRow("help") << QStringList{"--help"} << 0 << QString();
    QTest::newRow("version") << QStringList{"--version"} << 0 << QString();
    QTest::newRow("-v") << QStringList{"-v"} << 0 << QString();
}

void TestRunControl::badOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);

    TempRoot root;
    StandIns standIns(root.path());
    QProcess vistrel;
    start(vistrel, root, standIns, arguments);
    QVERIFY(vistrel.waitForFinished(20000));
    QCOMPARE(vistrel.exitCode(), status);
    const QByteArray out = vistrel.readAllStandardOutput();
    QList<QByteArray> err;
    for (const QByteArray &line : vistrel.readAllStandardError().split('\n')) {
        // Keeps the lines that the program writes about its options and drops the rest, so that
        // remarks from libraries do not count.
        if (line.startsWith("vistrel") || line.startsWith("Usage") || line.startsWith("Try"))
            err << line;
    }
    if (status == 0) {
        QVERIFY(err.isEmpty());
        // The expected help is the text of the same CommandLine code, so this checks that the
        // program prints it unchanged and on standard output, not what it says.
        QCOMPARE(out, arguments.first() == QLatin1String("--help")
                          ? CommandLine::help().toUtf8()
                          : QByteArray("vistrel " VISTREL_VERSION "\n"));
        return;
    }
    QCOMPARE(out, QByteArray());
    // Exactly three lines in this order: what is wrong, the usage line, and where to read more.
    QCOMPARE(err, (QList<QByteArray>{message.toUtf8(), CommandLine::usage().toUtf8(),
                                     "Try 'vistrel --help' for more."}));
    // A bare TempRoot is used so that this folder does not exist beforehand; a run would have had
    // to create it.
    QVERIFY(!QFileInfo::exists(root.file(phone))); // nothing was run
}

void TestRunControl::unknownSource_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::newRow("a run") << QStringList{"--shots", "1", "--interval", "0"} << 2;
    QTest::newRow("the window") << QStringList() << 2;
    // --stop takes no shot: the source is none of its business.
    QTest::newRow("--stop") << QStringList{"--stop"} << 1;
}

void TestRunControl::unknownSource()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    TempRoot root;
    StandIns standIns(root.path());
    QProcessEnvironment env = environment(root, standIns);
    env.insert(QStringLiteral("VISTREL_SOURCE"), QStringLiteral("wayland"));
    const ProgramRun run = runProgram(QStringList{bin("vistrel")} + arguments, env, 20000);
    QCOMPARE(run.exitCode, status);
    if (status == 2)
        QCOMPARE(run.err, QByteArray("vistrel: VISTREL_SOURCE=wayland names no screen source; it "
                                     "takes one of: x11, screencopy, kwin, portal\n"));
    QVERIFY(!QFileInfo::exists(root.file(phone)));
}

void TestRunControl::noDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display"); // DISPLAY, or nothing
    QTest::addColumn<QByteArray>("says");
    const QStringList run{"--shots", "2", "--interval", "0"};
    QTest::newRow("the window, no display at all")
        << QStringList() << QString()
        << QByteArray("vistrel: there is no display to show the window on: neither DISPLAY nor "
                      "WAYLAND_DISPLAY is set");
    QTest::newRow("the window, an X display that is not there")
        << QStringList() << ":999"
        << QByteArray("vistrel: there is no display to show the window on: could not connect to "
                      "display :999");
    QTest::newRow("a run, no display at all")
        << run << QString()
        << QByteArray("vistrel: no screenshot can be taken: there is no display to take a "
                      "picture of: neither DISPLAY nor WAYLAND_DISPLAY is set");
    QTest::newRow("a run, an X display that is not there")
        << run << ":999"
        << QByteArray("vistrel: no screenshot can be taken: cannot connect to the X display :999");
}

void TestRunControl::noDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(QByteArray, says);
    DeviceFixture root;
    StandIns standIns(root.path());
    QProcessEnvironment env = environment(root, standIns);
    // Removed along with DISPLAY, so that nothing inherited from the tester's session offers
    // another display or settles which kind to use.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        env.remove(QLatin1String(name));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    const ProgramRun run = runProgram(QStringList{bin("vistrel")} + arguments, env, 30000);
    // One line that says what is missing, and no Qt advice on reinstalling.
    QCOMPARE(run.exitCode, 1);
    // What the recorded programs print and empty lines are taken out; the rest must be the one
    // expected line, so a second message from Qt would fail the test.
    QByteArrayList lines = run.err.split('\n');
    lines.removeAll(StandIns::noise);
    lines.removeAll(QByteArray());
    QCOMPARE(lines, QByteArrayList{says});
    QVERIFY(shots(root).isEmpty());
    if (arguments.isEmpty())
        return;
    // A run ends at once, with a notice that says why nothing was saved.
    const QList<StandIns::Call> calls = standIns.calls();
    // The notice alone: no alert is played, since no picture was taken.
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.last().arguments.value(1), QByteArray("incomplete"));
    // The notice repeats the reason without the words before it. The 7 is the length of "taken: ",
    // so from the last row it takes "cannot connect to the X display :999".
    QCOMPARE(calls.last().arguments.value(2), "Saved 0 of 2 screenshots. The first one failed: " +
                                                  says.mid(says.indexOf("taken: ") + 7) +
                                                  "\nGo My Documents/snapshot View the results");
}

void TestRunControl::manualPageMatchesHelp()
{
    const QString page =
        QString::fromUtf8(TempRoot::readFile(QStringLiteral(VISTREL_SOURCE_DIR "/data/vistrel.1")));
    QVERIFY(!page.isEmpty());
    // Every option, its short form and its value are described in the page.
    for (const CommandLine::Option &option : CommandLine::options()) {
        // In the page's source a hyphen is written as a backslash and a hyphen, so the name is
        // looked for as \-\-shots. It may be set in bold by a request at the start of a line or by
        // an escape within it.
        const QString name = QStringLiteral("\\-\\-") + QLatin1String(option.name);
        QVERIFY2(page.contains(QStringLiteral(".B ") + name) ||
                     page.contains(QStringLiteral("\\fB") + name),
                 option.name);
        // Options without a value or an alias have an empty string there, not a null pointer, so
        // testing the first character is enough. A missing short form is a zero character.
        if (*option.value)
            QVERIFY2(page.contains(name + QStringLiteral(" \\fI") + QLatin1String(option.value)),
                     option.name);
        if (option.shortName)
            QVERIFY2(page.contains(QStringLiteral("\\fB\\-%1\\fR").arg(option.shortName)),
                     option.name);
        if (*option.alias)
            QVERIFY2(page.contains(QStringLiteral("\\fB\\-\\-") + QLatin1String(option.alias)),
                     option.alias);
    }
    // So is every source that VISTREL_SOURCE can force.
    QVERIFY(page.contains(QStringLiteral(".B VISTREL_SOURCE")));
    // The names come from the program's own list, so a source added there makes this fail until
    // the page describes it on a line of its own.
    for (const QString &source : SourceChoice::names())
        QVERIFY2(page.contains(QStringLiteral(".B ") + source + QLatin1Char('\n')),
                 qPrintable(source));
    QVERIFY(page.contains(QStringLiteral(".TH VISTREL 1")));
}

// Runs without a GUI application object, so the test itself needs no display. The X display is
// started by initTestCase() and used by the child processes, and QImage works without such an
// object.
QTEST_GUILESS_MAIN(TestRunControl)
#include "tst_runcontrol.moc"
