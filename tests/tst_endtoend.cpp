// The real program on a real X display, driven by keys as a user would.
#include "CaptureSettings.h"
#include "HandsetPaths.h"
#include "MyDialog.h"
#include "ProcessState.h"
#include "ZApplication.h"
#include "ZConfig.h"
#include "ZOptionsMenu.h"
#include "ZSoftKey.h"

#include "DeviceFixture.h"
#include "PatternScreen.h"
#include "ProgramRun.h"
#include "StandIns.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <fcntl.h>

#include <memory>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class TestEndToEnd : public QObject
{
    Q_OBJECT

private:
    // Made once in initTestCase(). The programs started here get its environment, so that they
    // open on this screen and not on the user's.
    std::unique_ptr<PatternScreen> screen;

    QProcessEnvironment environment(const DeviceFixture &root, const StandIns &standIns) const
    {
        QProcessEnvironment env = standIns.environment(screen->environment());
        env.insert(QStringLiteral("VISTREL_ROOT"), root.path());
        return env;
    }

    bool xdotool(const QStringList &args) const
    {
        QProcess tool;
        tool.setProcessEnvironment(screen->environment());
        tool.start(QStringLiteral("xdotool"), args);
        // False as well when xdotool could not be started or took longer than 20 seconds.
        return tool.waitForFinished(20000) && tool.exitCode() == 0;
    }

    // Starts vistrel (under `runner`, the command and its arguments before
    // vistrel's, when given) and gives its window the keyboard.
    bool start(QProcess &vistrel, const DeviceFixture &root, const StandIns &standIns,
               const QStringList &runner = {})
    {
        vistrel.setProcessEnvironment(environment(root, standIns));
        vistrel.setWorkingDirectory(root.path());
        // With a runner, its first word becomes the program to start and vistrel's path the last
        // argument. The QProcess then stands for the runner, and so does its exit code.
        const QStringList command =
            runner + QStringList{qEnvironmentVariable("VISTREL_BIN_DIR") + "/vistrel"};
        vistrel.start(command.first(), command.mid(1));
        if (!vistrel.waitForStarted())
            return false;
        QProcess search;
        search.setProcessEnvironment(screen->environment());
        // Waits until the window is visible, so no key is sent too early. The name is a regular
        // expression, tied at both ends so that longer titles do not match.
        search.start(QStringLiteral("xdotool"),
                     {"search", "--sync", "--onlyvisible", "--name", "^Vistrel$"});
        if (!search.waitForFinished(20000))
            return false;
        const QString window = QString::fromLatin1(search.readAllStandardOutput()).trimmed();
        // The focus is set by hand, as no window manager runs here to do it.
        return !window.isEmpty() && xdotool({"windowfocus", "--sync", window});
    }

    // For searches whose answer is needed: one window number a line, in decimal, or an empty
    // string when nothing was found.
    QString xdotoolOutput(const QStringList &args) const
    {
        QProcess tool;
        tool.setProcessEnvironment(screen->environment());
        tool.start(QStringLiteral("xdotool"), args);
        tool.waitForFinished(20000);
        return QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
    }

    bool keys(const QStringList &names) const
    {
        // Gives the window that the keys before may have opened time to appear and take the
        // keyboard.
        QTest::qWait(300);
        return xdotool(QStringList{"key", "--delay", "250"} + names);
    }

    // Reaps the process that vistrel split off: this test is its subreaper,
    // so it comes here once vistrel itself has ended.
    static int splitOffStatus()
    {
        // Waits at most 100 times 50 ms, about 5 seconds. The result is the exit code, -1 for a
        // process ended by a signal, or -2 when none came.
        for (int tries = 0; tries < 100; ++tries) {
            int status = 0;
            // Takes any child, so vistrel's own QProcess must have finished first; otherwise its
            // status could be taken away here and QProcess would miss it.
            const pid_t pid = waitpid(-1, &status, WNOHANG);
            if (pid > 0)
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            QTest::qWait(50);
        }
        return -2;
    }

private slots:
    void initTestCase();
    void captureRunFromTheMenu();
    void languageChoiceTakesEffectAtTheNextStart();
    void startWhileTheLanguageWaitsForTheStore_data();
    void startWhileTheLanguageWaitsForTheStore();
    void damagedSettingsGiveAWorkingRun();
    void standardOutputThatTakesNothing_data();
    void standardOutputThatTakesNothing();
    void dialogsGiveTheKeyboardBack_data();
    void dialogsGiveTheKeyboardBack();
    void windowNamesItsDesktopEntry();
    void windowHoldsOneCopyOfTheProgram();
};

void TestEndToEnd::initTestCase()
{
    // A process whose parent has ended is then handed to this test instead of to init. It must be
    // set before the first program starts, or splitOffStatus() would find nothing.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    screen = std::make_unique<PatternScreen>(QSize(240, 320));
    QVERIFY2(screen->isReady(), qPrintable(screen->whyNot()));
}

void TestEndToEnd::captureRunFromTheMenu()
{
    DeviceFixture root;
    root.installShippedPacks();
    root.setLanguage(QStringLiteral("english.lng"));
    StandIns standIns(root.path());
    QProcess vistrel;
    QVERIFY(start(vistrel, root, standIns));
    // Count picker to 2 shots (the interval stays 5 s), then the first menu item.
    QVERIFY(keys({"Tab", "Down", "F1"}));
    // The menu opens with its first item selected, so Return alone starts the run.
    QVERIFY(keys({"Return"}));
    QVERIFY(vistrel.waitForFinished(60000));
    QCOMPARE(vistrel.exitStatus(), QProcess::NormalExit);
    QVERIFY2(vistrel.exitCode() == 0, vistrel.readAllStandardError().constData());
    // Also waits for that process to end, so the files below are looked at when nothing of the run
    // is left.
    QCOMPARE(splitOffStatus(), 0);

    const QString phone = root.file(HandsetPaths::phoneFolder);
    // Hidden files are listed too, so a temporary file left behind would fail the test.
    QCOMPARE(QDir(phone).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"snap6.png", "snap7.png"}));
    for (const char *name : {"snap6.png", "snap7.png"}) {
        // The window was hidden before the first shot: the pictures show
        // what lies under it.
        const QImage picture(phone + QString::fromLatin1(name), "PNG");
        // Brought to one format first, as QImage's comparison also looks at the format and not
        // only at the pixels.
        QCOMPARE(picture.convertToFormat(QImage::Format_RGB32), screen->expected());
    }
    CaptureSettings record{0, 0, 0};
    QVERIFY(RecordFile::read(inifile, &record));
    QCOMPARE(record.interval, 5);
    QCOMPARE(record.times, 2);
    QCOMPARE(record.savePath, 0);
    // One alert for each of the two shots, then the message at the end.
    const QList<StandIns::Call> calls = standIns.calls();
    QCOMPARE(calls.size(), 3);
    QCOMPARE(calls.at(0).program, QByteArray("alert"));
    QCOMPARE(calls.at(1).program, QByteArray("alert"));
    QCOMPARE(calls.at(2).program, QByteArray("showQ"));
    // The text is compared byte for byte, with its odd spelling and the missing spaces around the
    // 2. value() gives an empty array when there are fewer arguments, so the comparison fails
    // instead of the test crashing.
    QCOMPARE(calls.at(2).arguments.value(2),
             QByteArray("The interception of a total of2exaggerate\nGo My Documents/snapshot View "
                        "the results"));
    // The store keeps the number of the last picture: after snap6 and snap7 it is 7.
    QCOMPARE(ZConfig(root.file(HandsetPaths::store), false)
                 .readNumEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("TOMA"), 0),
             7);
}

void TestEndToEnd::languageChoiceTakesEffectAtTheNextStart()
{
    DeviceFixture root;
    root.installShippedPacks();
    StandIns standIns(root.path());
    QProcess vistrel;
    QVERIFY(start(vistrel, root, standIns));
    QVERIFY(keys({"F1", "Down", "Return"}));
    // Opening the choice prints the packs, one a line, and four are expected. peek() leaves the
    // output in place, so the next line can still read all of it.
    QTRY_COMPARE_WITH_TIMEOUT(vistrel.peek(4096).count('\n'), 4, 10000);
    const QList<QByteArray> listed = vistrel.readAllStandardOutput().trimmed().split('\n');
    // Down moves from the first pack to the second, which is listed.at(1) below. The order is read
    // from the output and not assumed.
    QVERIFY(keys({"Down", "Return"}));
    // The third item quits. No run takes place, so the choice must be stored without one.
    QVERIFY(keys({"F1", "Down", "Down", "Return"}));
    QVERIFY(vistrel.waitForFinished(20000));
    QVERIFY2(vistrel.exitCode() == 0, vistrel.readAllStandardError().constData());

    const QString chosen = QString::fromUtf8(listed.at(1));
    QCOMPARE(root.storedLanguage(), chosen);
    const QString smenu = ZConfig(root.packFolder() + QLatin1Char('/') + chosen, false)
                              .readEntry(QStringLiteral("LANGUAJE"), QStringLiteral("SMENU"));
    // A window built in this process stands for the next start. Its first menu text must come from
    // the chosen pack, after the two spaces that the menu puts before it.
    MyDialog next;
    QCOMPARE(next.getSoftKey()->optMenu(0)->text(0), QStringLiteral("  ") + smenu);
    // This global outlives the window, so it is freed and set to null here, and no later test
    // meets a stale pointer.
    delete param;
    param = nullptr;
}

void TestEndToEnd::startWhileTheLanguageWaitsForTheStore_data()
{
    QTest::addColumn<bool>("stopped"); // --stop after the shot, the lock still held
    QTest::newRow("the lock let go after the shot") << false;
    QTest::newRow("a stop while the lock is held") << true;
}

void TestEndToEnd::startWhileTheLanguageWaitsForTheStore()
{
    QFETCH(bool, stopped);
    // Another program holds the store's lock: the language just chosen
    // waits to be stored, the shots do not wait for it, and the run shows
    // that language's texts all the same. A stop ends the wait for that
    // write as it ends the run's own.
    DeviceFixture root;
    // The two packs differ in the letter before the progress, so the notification shows which
    // language the run used.
    root.writePack(QStringLiteral("a.lng"), "[LANGUAJE]\nSMENU = Go\nAVANCE = A: %1 / %2\n");
    root.writePack(QStringLiteral("b.lng"), "[LANGUAJE]\nSMENU = Go\nAVANCE = B: %1 / %2\n");
    // Names a pack that does not exist. Whichever pack is chosen then differs from the stored
    // value, and a write that came too early would show.
    root.setLanguage(QStringLiteral("gone.lng"));
    // The lock is on the folder that holds the store, not on the store itself. O_CLOEXEC matters:
    // a flock lasts while any copy of its descriptor is open, so a child that inherited one would
    // keep the lock after the close below.
    const int folder = ::open(QFile::encodeName(QFileInfo(root.file(HandsetPaths::store)).path()),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QCOMPARE(flock(folder, LOCK_EX), 0);
    StandIns standIns(root.path());
    const QString log = root.file(QStringLiteral("/notifications.log"));
    QProcess vistrel;
    // The run gets a session bus of its own, with a notification server that writes to the log.
    // vistrel's path is added after the last "--".
    QVERIFY(start(vistrel, root, standIns,
                  {"dbus-run-session", "--",
                   qEnvironmentVariable("VISTREL_BIN_DIR") + "/notify_server", log, "--"}));
    QVERIFY(keys({"F1", "Down", "Return"}));
    QTRY_COMPARE_WITH_TIMEOUT(vistrel.peek(4096).count('\n'), 2, 10000);
    const QString chosen =
        QString::fromUtf8(vistrel.readAllStandardOutput().trimmed().split('\n').at(1));
    QVERIFY(keys({"Down", "Return"}));
    QVERIFY(keys({"F1", "Return"})); // one shot after 5 s
    const QString shot = root.file(HandsetPaths::phoneFolder) + QStringLiteral("snap6.png");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(shot), 20000);
    // The shot exists while the lock is still held, and the old name is still stored: the run did
    // not wait for the write.
    QCOMPARE(root.storedLanguage(), QStringLiteral("gone.lng"));
    // The first notification, before any shot is done. With a.lng chosen its summary is "A: 0 /
    // 1".
    const QJsonObject shown =
        QJsonDocument::fromJson(TempRoot::readFile(log).split('\n').first()).object();
    QCOMPARE(shown.value("summary").toString(), chosen.at(0).toUpper() + QStringLiteral(": 0 / 1"));

    if (stopped) {
        // Runs before the folder is closed, so the stop meets a write that is still waiting.
        const ProgramRun stop =
            runProgram({qEnvironmentVariable("VISTREL_BIN_DIR") + "/vistrel", "--stop"},
                       environment(root, standIns), 40000);
        QVERIFY2(stop.exitCode == 0, stop.err.constData());
    }
    ::close(folder);
    // Closing the folder lets go of the lock. Without a stop, the waiting write can now go
    // through.
    QVERIFY(vistrel.waitForFinished(60000));
    const QByteArray err = vistrel.readAllStandardError();
    QVERIFY2(vistrel.exitCode() == 0, err.constData());
    QCOMPARE(splitOffStatus(), 0);
    // The exit code was 0 even so: a language that could not be stored is reported on standard
    // error and does not fail the run.
    if (stopped) {
        const QByteArray why = "stopped while another program kept the settings store locked";
        QVERIFY2(
            ProgramRun::oursIn(err).contains("vistrel: cannot store the language chosen: " + why),
            err.constData());
        QCOMPARE(root.storedLanguage(), QStringLiteral("gone.lng"));
        return;
    }
    QCOMPARE(root.storedLanguage(), chosen);
    // One picture was taken, snap6, so the number kept is 6.
    QCOMPARE(ZConfig(root.file(HandsetPaths::store), false)
                 .readNumEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("TOMA"), 0),
             6);
}

void TestEndToEnd::damagedSettingsGiveAWorkingRun()
{
    DeviceFixture root;
    root.installShippedPacks();
    // An interval of -1 and a count of a million are values that the run must not take over.
    root.writeRecord(-1, 1000000, 7);
    // Bytes of 0xff are not valid UTF-8 anywhere, so no setting can be read from the store.
    TempRoot::writeFile(root.file(HandsetPaths::store), QByteArray(4096, '\xff'));
    StandIns standIns(root.path());
    QProcess vistrel;
    QVERIFY(start(vistrel, root, standIns));
    QVERIFY(keys({"F1"}));
    QVERIFY(keys({"Return"}));
    QVERIFY(vistrel.waitForFinished(60000));
    QVERIFY2(vistrel.exitCode() == 0, vistrel.readAllStandardError().constData());
    // The status does not matter here, but the process has to be reaped: left over, it would be
    // taken for that of a later test.
    splitOffStatus();
    // The run took the pickers' values: the first interval and count.
    CaptureSettings record{0, 0, 0};
    QVERIFY(RecordFile::read(inifile, &record));
    QCOMPARE(record.interval, 5);
    QCOMPARE(record.times, 1);
    QCOMPARE(record.savePath, 0);
    // The numbering starts at 6, as it does with an undamaged store.
    QCOMPARE(QDir(root.file(HandsetPaths::phoneFolder)).entryList(QDir::Files),
             QStringList{QStringLiteral("snap6.png")});
}

void TestEndToEnd::standardOutputThatTakesNothing_data()
{
    QTest::addColumn<bool>("readerGone");
    // The number of packs in all, the four shipped ones included. The loop below starts at 4, so
    // the first row adds none and the second 9,996.
    QTest::addColumn<int>("packs");
    QTest::newRow("a closed pipe") << true << 4;
    // 10,000 names fill the pipe many times over.
    QTest::newRow("a pipe nobody reads") << false << 10000;
}

void TestEndToEnd::standardOutputThatTakesNothing()
{
    QFETCH(bool, readerGone);
    QFETCH(int, packs);

    DeviceFixture root;
    root.installShippedPacks();
    for (int i = 4; i < packs; ++i)
        root.writePack(QStringLiteral("pack%1.lng").arg(i), "[Info]\nLNG = x\n");
    // ends[0] is the reading end and ends[1] the writing end. Without a reader a write fails at
    // once; with one that never reads, a write blocks as soon as the pipe is full.
    int ends[2];
    QCOMPARE(pipe(ends), 0);
    if (readerGone)
        close(ends[0]);
    StandIns standIns(root.path());
    QProcess vistrel;
    // The program's standard output is that pipe.
    vistrel.setStandardOutputFile(QStringLiteral("/proc/%1/fd/%2").arg(getpid()).arg(ends[1]));
    QVERIFY(start(vistrel, root, standIns));
    // Not before the start: the path under /proc leads to the pipe only while this descriptor is
    // open.
    close(ends[1]);
    // Open the language choice, close it once it shows, then quit from the menu.
    QVERIFY(keys({"F1", "Down", "Return"}));
    // This title also shows that the window came up although the list could not be written out.
    QVERIFY(xdotool({"search", "--sync", "--onlyvisible", "--name", "^Elija un idioma$"}));
    QVERIFY(keys({"Escape"}));
    QVERIFY(keys({"F1", "Down", "Down", "Return"}));
    // Kept instead of checked at once: a failed check leaves the function, and the reading end
    // would stay open. That end is closed only after the wait, since closing it earlier would free
    // a blocked program and hide the fault looked for.
    const bool ended = vistrel.waitForFinished(30000);
    if (!readerGone)
        close(ends[0]);
    QVERIFY2(ended, "the screen was blocked");
    QCOMPARE(vistrel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(vistrel.exitCode(), 0);
}

void TestEndToEnd::dialogsGiveTheKeyboardBack_data()
{
    QTest::addColumn<QStringList>("open");
    QTest::addColumn<bool>("kitDialog"); // one of the kit's own windows
    QTest::newRow("about box") << QStringList{"F2"} << true;
    QTest::newRow("language choice") << QStringList{"F1", "Down", "Return"} << false;
}

void TestEndToEnd::dialogsGiveTheKeyboardBack()
{
    QFETCH(QStringList, open);
    QFETCH(bool, kitDialog);

    DeviceFixture root;
    root.installShippedPacks();
    StandIns standIns(root.path());
    QProcess vistrel;
    QVERIFY(start(vistrel, root, standIns));
    // Noted while only one window has this title. The about box has the same one, so the two could
    // not be told apart later.
    const QString main = xdotoolOutput({"search", "--onlyvisible", "--name", "^Vistrel$"});
    QVERIFY(keys(open));
    QTest::qWait(500);
    if (kitDialog) {
        // The box is a window of its own, transient for the screen.
        const QStringList windows =
            xdotoolOutput({"search", "--onlyvisible", "--name", "^Vistrel$"}).split('\n');
        QCOMPARE(windows.size(), 2);
        // The search promises no order, so the box is the one that is not the main window.
        const QString box = windows.first() == main ? windows.last() : windows.first();
        QProcess xprop;
        xprop.setProcessEnvironment(screen->environment());
        xprop.start(QStringLiteral("xprop"), {"-id", box, "WM_TRANSIENT_FOR"});
        QVERIFY(xprop.waitForFinished(20000));
        const QByteArray said = xprop.readAllStandardOutput().trimmed();
        // xdotool gives window numbers in decimal and xprop in hexadecimal: 4194310 is 0x400006.
        // The space before 0x makes the whole number match, not just its end.
        QVERIFY2(said.endsWith(" 0x" + QByteArray::number(main.toULongLong(), 16)),
                 said.constData());
    }
    // Closed, and the screen has the keyboard again without a window
    // manager: F1 opens the menu, whose last entry quits.
    QVERIFY(keys({"Escape"}));
    // Up from the first entry goes round to the last. If the keyboard had stayed with the closed
    // dialog, nothing would quit and the wait would run out.
    QVERIFY(keys({"F1", "Up", "Return"}));
    QVERIFY2(vistrel.waitForFinished(20000), "the keyboard did not come back to the screen");
    QCOMPARE(vistrel.exitCode(), 0);
}

void TestEndToEnd::windowNamesItsDesktopEntry()
{
    DeviceFixture root;
    StandIns standIns(root.path());
    QProcess vistrel;
    QVERIFY(start(vistrel, root, standIns));
    const QString window = xdotoolOutput({"search", "--onlyvisible", "--name", "^Vistrel$"});
    QProcess xprop;
    xprop.setProcessEnvironment(screen->environment());
    xprop.start(QStringLiteral("xprop"), {"-id", window, "WM_CLASS", "_NET_WM_ICON"});
    QVERIFY(xprop.waitForFinished(20000));
    const QByteArray said = xprop.readAllStandardOutput();
    // xprop draws the icon as text, which can be very long, so a failure shows only the first 200
    // bytes.
    QVERIFY2(said.contains("_NET_WM_ICON(CARDINAL) = \tIcon ("), said.left(200).constData());
    const QByteArray entry = TempRoot::readFile(
        QStringLiteral(VISTREL_SOURCE_DIR "/data/desktop/org.vistrel.Vistrel.desktop"));
    // WM_CLASS holds two strings, the instance and then the class. The class is what a desktop
    // compares with StartupWMClass, so the line must end with it.
    const QByteArray wmClass = said.mid(said.indexOf("WM_CLASS")).split('\n').first();
    QVERIFY2(wmClass.endsWith(", \"vistrel\""), wmClass.constData());
    QVERIFY(entry.contains("\nStartupWMClass=vistrel\n"));
    // One main category of the freedesktop menu categories.
    const QList<QByteArray> categories =
        entry.mid(entry.indexOf("\nCategories=") + 12).split('\n').first().split(';');
    int main = 0;
    for (const QByteArray &category : categories) {
        // Adds 1 for each main category. The empty piece after a closing semicolon matches none,
        // while "Graphics;Utility;" would give 2 and fail.
        main += QByteArrayList{"AudioVideo", "Audio",    "Video",   "Development", "Education",
                               "Game",       "Graphics", "Network", "Office",      "Science",
                               "Settings",   "System",   "Utility"}
                    .contains(category);
    }
    QCOMPARE(main, 1);
    QVERIFY(keys({"F1", "Up", "Return"}));
    QVERIFY(vistrel.waitForFinished(20000));
}

void TestEndToEnd::windowHoldsOneCopyOfTheProgram()
{
    // A device root named in Latin-1 is reached through a descriptor that
    // the program opens once and keeps: the window, which the program loads
    // as a module, uses the program's own, not a copy of its own.
    DeviceFixture root;
    StandIns standIns(root.path());
    // Declared before the guard below and so destroyed after it: the link is gone by the time this
    // folder is removed.
    QTemporaryDir parent;
    // 0xe9 is an accented e in Latin-1, but on its own it is not valid UTF-8.
    const QByteArray latin1 = QFile::encodeName(parent.path()) + "/caf\xe9";
    QCOMPARE(::symlink(QFile::encodeName(root.path()).constData(), latin1.constData()), 0);
    // Removed by its bytes: QTemporaryDir cannot spell the name.
    const auto remove = qScopeGuard([&latin1] { ::unlink(latin1.constData()); });
    QProcess vistrel;
    // The root set here is the plain path; the shell replaces it with the Latin-1 one for the
    // program.
    vistrel.setProcessEnvironment(environment(root, standIns));
    vistrel.setWorkingDirectory(root.path());
    // The shell spells the name in bytes, which no QString can carry.
    vistrel.start(QStringLiteral("sh"),
                  {"-c", "VISTREL_ROOT=\"$(printf '%s/caf\\351' \"$1\")\" exec \"$2\"", "sh",
                   parent.path(), qEnvironmentVariable("VISTREL_BIN_DIR") + "/vistrel"});
    QVERIFY(vistrel.waitForStarted());
    QVERIFY(xdotool({"search", "--sync", "--onlyvisible", "--name", "^Vistrel$"}));
    // exec replaces the shell without a new process, so this number is vistrel's own.
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(vistrel.processId()));
    // The links under /proc show the path with its symbolic links resolved, so the folder is
    // resolved the same way before they are compared.
    const QString folder = QFileInfo(root.path()).canonicalFilePath();
    int opened = 0;
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        opened += QFile::symLinkTarget(fds.filePath(fd)) == folder;
    // None would mean that the root is not reached through a kept descriptor, two that the
    // window's module opened one of its own.
    QCOMPARE(opened, 1);
    QVERIFY(keys({"F1", "Up", "Return"}));
    QVERIFY(vistrel.waitForFinished(20000));
}

int main(int argc, char **argv)
{
    // Written out instead of using QTest's macro, because a test above builds a MyDialog in this
    // process, which needs the program's own application class.
    ZApplication app(argc, argv);
    TestEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_endtoend.moc"
