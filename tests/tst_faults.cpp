// Capture runs under faults: killed at random moments, on a full disk, and
// with the display going away under them.
#include "HandsetPaths.h"
#include "ZConfig.h"

#include "MountNamespace.h"
#include "PatternScreen.h"
#include "ProgramRun.h"
#include "StandIns.h"
#include "SwaySession.h"
#include "TempRoot.h"
#include "TestPattern.h"
#include "Xvfb.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {

// Names are appended straight to this folder, as in phone + "snap6.png", so it has to end with a
// slash.
const QString phone = QString::fromLatin1(HandsetPaths::phoneFolder);
const QString store = QString::fromLatin1(HandsetPaths::store);
// Anchored at both ends, so a temporary file never passes for a screenshot. The captured number is
// what gets compared with the counter.
const QRegularExpression shotName(QStringLiteral("^snap(-?\\d+)\\.png$"));

// Reads the last number used from the store under the root. With nothing stored yet the answer is
// 5, which is why the first shot in a fresh root is snap6.png.
int counter(const TempRoot &root)
{
    return ZConfig(root.file(store), false)
        .readNumEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("TOMA"), 5);
}

// A screenshot file is complete: it ends with the PNG end chunk and decodes
// to the whole screen.
bool complete(const QString &path, QSize size)
{
    // The length of 8 covers the chunk's type and its checksum, which is constant because the
    // chunk holds no data. A file cut short fails here; one that does not decode gives a null
    // image, whose size never equals the screen's.
    const QByteArray bytes = TempRoot::readFile(path);
    return bytes.endsWith(QByteArray("IEND\xae\x42\x60\x82", 8)) &&
           QImage::fromData(bytes, "PNG").size() == size;
}

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT

    QProcessEnvironment environment(const PatternScreen &screen, const TempRoot &root,
                                    const StandIns &standIns) const
    {
        QProcessEnvironment env = standIns.environment(screen.environment());
        env.insert(QStringLiteral("VISTREL_ROOT"), root.path());
        return env;
    }
    // The second argument given to this program is the number of shots. With VISTREL_BIN_DIR unset
    // the path becomes /capture_runner, and the run fails to start.
    static QString runner() { return qEnvironmentVariable("VISTREL_BIN_DIR") + "/capture_runner"; }

private slots:
    void killedAtRandomMoments();
    void fullDisk();
    void cardWithoutLinksOrRenameNoReplace();
    void displayGoneMidRun_data();
    void displayGoneMidRun();
};

// Times whole runs, then kills runs at random points and checks after each that no partial
// screenshot has a final name and that the counter is either untouched or up to date. One
// undisturbed run at the end has to clear the leftovers.
void TestFaults::killedAtRandomMoments()
{
    const QSize size(1920, 1080);
    PatternScreen screen(size, QStringLiteral("fractal"));
    QVERIFY2(screen.isReady(), qPrintable(screen.whyNot()));
    TempRoot root;
    StandIns standIns(root.path());
    root.makeFolder(phone);
    root.makeFolder(QFileInfo(store).path());
    // The seed is logged so that the same series of delays can be drawn again; where in a run each
    // kill lands still depends on the machine.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator rng(seed);
    qInfo("seed %u", seed);

    // The kills fall anywhere within a whole run as long as this machine
    // takes for one, however fast it is: the longest of three whole runs.
    qint64 lengthMs = 0;
    // The screenshots of these runs stay in the folder, so the first round below checks them too.
    for (int i = 0; i < 3; ++i) {
        QProcess run;
        run.setProcessEnvironment(environment(screen, root, standIns));
        QElapsedTimer clock;
        clock.start();
        run.start(runner(), {"0", "3", "0", "0"});
        QVERIFY2(run.waitForFinished(60000), qPrintable(run.errorString()));
        QCOMPARE(run.exitCode(), 0);
        lengthMs = qMax(lengthMs, clock.elapsed());
    }
    qInfo("a whole run takes %lld ms", lengthMs);

    int kills = 0;
    QSet<QString> checked; // a complete file stays complete
    int rounds = 0;
    // Rounds that end by themselves add no kill, so the cap of 300 keeps the loop finite; reaching
    // it with fewer than 50 kills fails the test after the loop.
    for (; kills < 50 && rounds < 300; ++rounds) {
        const int before = counter(root);
        QProcess run;
        run.setProcessEnvironment(environment(screen, root, standIns));
        run.start(runner(), {"0", "3", "0", "0"});
        QVERIFY2(run.waitForStarted(), qPrintable(run.errorString()));
        // bounded() excludes its upper limit, hence the + 1: a run of 400 ms gives delays from 0
        // to 400. qWait() also processes events, without which the state read next would not
        // notice that the run had ended.
        QTest::qWait(int(rng.bounded(quint32(lengthMs) + 1)));
        if (run.state() == QProcess::Running)
            run.kill();
        // The state is looked at first because waitForFinished() returns false for a process that
        // has already ended.
        QVERIFY(run.state() == QProcess::NotRunning || run.waitForFinished(60000));
        // Only a run that the kill ended counts: one may have ended itself
        // between the look and the kill.
        if (run.exitStatus() == QProcess::CrashExit)
            ++kills;

        // Starts from the stored number, so a folder without screenshots leaves it as it was.
        int highest = before;
        // Hidden files are listed as well, since the temporary names begin with a dot.
        const QStringList names = QDir(root.file(phone)).entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : names) {
            const QRegularExpressionMatch match = shotName.match(name);
            if (match.hasMatch()) {
                if (!checked.contains(name))
                    QVERIFY2(complete(root.file(phone + name), size), qPrintable(name));
                checked.insert(name);
                highest = qMax(highest, match.captured(1).toInt());
            } else {
                // A killed run may leave its temporary files behind, but nothing under any other
                // name.
                QVERIFY2(name.startsWith(QLatin1String(".vistrel-")), qPrintable(name));
            }
        }
        // Killed between saving and storing, a run leaves the counter behind the files. With 14
        // stored before and files now up to snap16.png, both 14 and 16 pass, while 15 or 17 would
        // fail.
        const int after = counter(root);
        QVERIFY2(after == before || after == highest,
                 qPrintable(QStringLiteral("TOMA %1, was %2, files up to %3")
                                .arg(after)
                                .arg(before)
                                .arg(highest)));
    }
    QVERIFY2(kills >= 50, qPrintable(QStringLiteral("%1 kills").arg(kills)));
    qInfo("%d kills in %d rounds; %lld complete screenshots checked", kills, rounds,
          qint64(checked.size()));

    // A run that ends clears what killed runs left, in both folders.
    QProcess last;
    last.setProcessEnvironment(environment(screen, root, standIns));
    last.start(runner(), {"0", "1", "0", "0"});
    QVERIFY(last.waitForFinished(60000));
    QCOMPARE(last.exitCode(), 0);
    for (const QString &folder : {phone, QFileInfo(store).path()}) {
        for (const QString &name : QDir(root.file(folder)).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(!name.startsWith(QLatin1String(".vistrel-")), qPrintable(folder + name));
    }
}

// Mounts a tmpfs with room for two shots over the phone folder and asks for four. The mount exists
// only inside the child's namespace, so the script copies its contents out for the checks here.
void TestFaults::fullDisk()
{
    if (geteuid() != 0)
        QSKIP("mounting a small file system needs root");
    if (const QString why = mountNamespaceRefused(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QSize size(240, 320);
    PatternScreen screen(size, QStringLiteral("fractal"));
    QVERIFY2(screen.isReady(), qPrintable(screen.whyNot()));

    // How large one screenshot is, to make a file system that holds two.
    qint64 shot = 0;
    {
        // A root of its own keeps this trial from advancing the counter of the real run, which has
        // to start at snap6.png again.
        TempRoot probe;
        StandIns standIns(probe.path());
        probe.makeFolder(phone);
        QProcess run;
        run.setProcessEnvironment(environment(screen, probe, standIns));
        run.start(runner(), {"0", "1", "0", "0"});
        QVERIFY2(run.waitForFinished(60000), qPrintable(run.errorString()));
        shot = QFileInfo(probe.file(phone + "snap6.png")).size();
        // A missing file also has size 0, and a tmpfs mounted with size=0 has no limit at all, so
        // the disk would never fill.
        QVERIFY(shot > 0);
    }

    TempRoot root;
    StandIns standIns(root.path());
    root.makeFolder(phone);
    root.makeFolder(QFileInfo(store).path());
    QTemporaryDir out;
    QDir().mkpath(out.filePath(QStringLiteral("files")));
    // The runner's status is kept before ls and cp overwrite it, and 99 is reserved for a failed
    // mount. ls -A lists dot files too, so a temporary file left behind would show up in the
    // listing. The size is two and a half shots: at 10000 bytes each that is 25000, enough for two
    // but not for three.
    const QString script = QStringLiteral("mount -t tmpfs -o size=%1 tmpfs \"$0\" || exit 99\n"
                                          "\"$1\" 0 4 0 0; status=$?\n"
                                          "ls -A \"$0\" > \"$2/listing\"\n"
                                          "cp -a \"$0\"/. \"$2/files/\"\n"
                                          "exit $status\n")
                               .arg(shot * 5 / 2);
    QProcess run;
    run.setProcessEnvironment(environment(screen, root, standIns));
    // In the script $0 is the phone folder, $1 the runner and $2 the folder for the copies.
    // Private propagation keeps the mount from reaching the namespace this test runs in.
    run.start(QStringLiteral("unshare"), {"--mount", "--propagation", "private", "sh", "-c", script,
                                          root.file(phone), runner(), out.path()});
    QVERIFY(run.waitForFinished(60000));
    if (run.exitCode() == 99)
        QSKIP("no tmpfs could be mounted here");
    QCOMPARE(run.exitCode(), 0);

    // Two shots fit; the other two fail cleanly, each with one line.
    QCOMPARE(TempRoot::readFile(out.filePath(QStringLiteral("listing"))),
             QByteArray("snap6.png\nsnap7.png\n"));
    for (const char *name : {"snap6.png", "snap7.png"})
        QVERIFY(complete(out.filePath(QStringLiteral("files/") + name), size));
    const QByteArrayList lines = ProgramRun::oursIn(run.readAllStandardError());
    QCOMPARE(lines.size(), 2);
    // The failed shots are the third and fourth, so the lines have to name snap8.png and snap9.png
    // in that order.
    for (int i = 0; i < 2; ++i) {
        QVERIFY2(lines.at(i).contains(
                     QFile::encodeName(root.file(phone + QStringLiteral("snap%1.png").arg(8 + i)))),
                 lines.at(i));
        QVERIFY2(lines.at(i).endsWith("No space left on device"), lines.at(i));
    }
    const QList<StandIns::Call> calls = standIns.calls();
    QCOMPARE(calls.size(), 5);
    // The notice says what was saved and why the rest was not.
    QCOMPARE(calls.last().arguments,
             (QByteArrayList{"Screenshots", "incomplete",
                             "Saved 2 of 4 screenshots. The first one failed: No space left on "
                             "device\nGo My Documents/snapshot View the results",
                             "2"}));
    // Failed shots use up their numbers too: 5 and four attempts make 9. The store lies outside
    // the small file system, so it can still be written.
    QCOMPARE(counter(root), 9);
}

void TestFaults::cardWithoutLinksOrRenameNoReplace()
{
    // A memory card through FUSE's exFAT has neither RENAME_NOREPLACE nor
    // hard links: shots are saved all the same, and never over a file.
    if (geteuid() != 0)
        QSKIP("a loop device and a FUSE mount need root");
    if (const QString why = mountNamespaceRefused(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QSize size(240, 320);
    PatternScreen screen(size, QStringLiteral("fractal"));
    QVERIFY2(screen.isReady(), qPrintable(screen.whyNot()));
    TempRoot root;
    StandIns standIns(root.path());
    root.makeFolder(QFileInfo(store).path());
    const QString card = QString::fromLatin1(HandsetPaths::cardFolder);
    root.makeFolder(card);
    QTemporaryDir out;
    // The image lies in the same folder the card's files are copied to, which is why card.img is
    // among the names expected at the end.
    const QString image = out.filePath(QStringLiteral("card.img"));
    // The card is mounted in a mount namespace of the run's own; its files
    // are copied out before it goes.
    const QString script =
        QStringLiteral("truncate -s 32M \"$0\" && mkfs.exfat \"$0\" >/dev/null || exit 99\n"
                       "loop=$(losetup -f --show \"$0\") || exit 99\n"
                       "trap 'umount \"$1\"; losetup -d \"$loop\"' EXIT\n"
                       "mount.exfat-fuse \"$loop\" \"$1\" || exit 99\n"
                       "printf 'kept' > \"$1/snap6.png\"\n"
                       "\"$2\" 0 3 1 1; status=$?\n"
                       "cp -a \"$1\"/. \"$3/\"\n"
                       "exit $status\n");
    QProcess run;
    run.setProcessEnvironment(environment(screen, root, standIns));
    // In the script $0 is the image, $1 the mount point, $2 the runner and $3 the folder for the
    // copies. A loop device does not go away with the mount namespace, so the trap detaches it,
    // after the unmount; it is set before mounting so that a failed mount frees the device as
    // well.
    run.start(QStringLiteral("unshare"), {"--mount", "--propagation", "private", "sh", "-c", script,
                                          image, root.file(card), runner(), out.path()});
    QVERIFY(run.waitForFinished(60000));
    if (run.exitCode() == 99)
        QSKIP(qPrintable(QStringLiteral("no exFAT card could be mounted here: ") +
                         QString::fromLocal8Bit(run.readAllStandardError())));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(TempRoot::readFile(out.filePath(QStringLiteral("snap6.png"))), QByteArray("kept"));
    for (const char *name : {"snap7.png", "snap8.png", "snap9.png"})
        QVERIFY2(complete(out.filePath(QLatin1String(name)), size), name);
    // Nothing else: no temporary file is left.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"card.img", "snap6.png", "snap7.png", "snap8.png", "snap9.png"}));
    // Three shots from 5 would end at 8, but snap6.png was taken, so they become 7, 8 and 9.
    QCOMPARE(counter(root), 9);
    QCOMPARE(standIns.calls().last().arguments.value(1), QByteArray("complete"));
}

// Qt Test runs displayGoneMidRun() once for each row added here.
void TestFaults::displayGoneMidRun_data()
{
    QTest::addColumn<bool>("wayland"); // sway's screen copy, else X11
    QTest::newRow("X11") << false;
    QTest::newRow("sway") << true;
}

void TestFaults::displayGoneMidRun()
{
    // The display goes away after the second shot of 50: the run says so
    // once and ends, failed, with what it saved kept, numbered and stored.
    QFETCH(bool, wayland);
    const QSize size(320, 240);
    // Held by pointers so that only the display under test is started, and so that the session can
    // be destroyed in the middle of the run.
    std::unique_ptr<Xvfb> server;
    std::unique_ptr<SwaySession> session;
    QProcessEnvironment display = QProcessEnvironment::systemEnvironment();
    // Put together while the display still exists, because the session is gone by the time the
    // text is compared with the error line and the notice.
    QByteArray gone;
    if (wayland) {
        session = std::make_unique<SwaySession>(testPattern(size));
        QVERIFY2(session->isReady(), qPrintable(session->whyNot()));
        display = session->environment();
        gone = "the Wayland display " + session->waylandDisplay().toLocal8Bit() + " went away";
    } else {
        server = std::make_unique<Xvfb>(size);
        QVERIFY2(server->isRunning(), qPrintable(server->whyNot()));
        // Without this, a test started from a Wayland desktop would hand that desktop's display to
        // the run.
        display.remove(QStringLiteral("WAYLAND_DISPLAY"));
        display.insert(QStringLiteral("DISPLAY"), server->display());
        display.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        gone = "the X display " + server->display().toLatin1() + " went away";
    }
    TempRoot root;
    StandIns standIns(root.path());
    root.makeFolder(phone);
    root.makeFolder(QFileInfo(store).path());
    QProcessEnvironment env = standIns.environment(display);
    env.insert(QStringLiteral("VISTREL_ROOT"), root.path());
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(qEnvironmentVariable("VISTREL_BIN_DIR") + "/vistrel", {"-n", "50", "-d", "0.2"});
    QVERIFY2(run.waitForStarted(), qPrintable(run.errorString()));
    // snap7.png is the second shot, as numbering starts at 6. The file is polled for, so more
    // shots may be saved before the display goes; the checks below therefore count the files
    // instead of expecting exactly two.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root.file(phone + "snap7.png")), 60000);
    if (wayland)
        session.reset();
    else
        server->stop();
    QVERIFY(run.waitForFinished(60000));
    // A normal exit rules out death by a signal; the exit code then tells that the run reported
    // failure.
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 1);

    const QStringList names = QDir(root.file(phone)).entryList(QDir::Files | QDir::Hidden);
    // Every file counts, so a leftover temporary file is caught as well: with snap6.png, snap7.png
    // and one such file this is 3, and the loop below finds no snap8.png.
    const int saved = int(names.size());
    QVERIFY2(saved >= 2 && saved < 50, qPrintable(names.join(QLatin1Char(' '))));
    for (int number = 6; number < 6 + saved; ++number) {
        const QString name = QStringLiteral("snap%1.png").arg(number);
        QVERIFY2(names.contains(name), qPrintable(names.join(QLatin1Char(' '))));
        QVERIFY2(complete(root.file(phone + name), size), qPrintable(name));
    }
    // Unlike on a full disk, the shot that failed takes no number: three saved files, 6 to 8,
    // leave the counter at 8.
    QCOMPARE(counter(root), 5 + saved);
    // The whole list is compared, so a second line of the program's own would fail the test too.
    QCOMPARE(ProgramRun::oursIn(run.readAllStandardError()),
             QByteArrayList{"vistrel: no more screenshots can be taken: " + gone + "; " +
                            QByteArray::number(saved) + " of 50 saved"});
    const QList<StandIns::Call> calls = standIns.calls();
    // last() must not be called on an empty list, so this comes first.
    QVERIFY(!calls.isEmpty());
    QCOMPARE(calls.last().program, QByteArray("showQ"));
    QCOMPARE(calls.last().arguments.value(1), QByteArray("incomplete"));
    QCOMPARE(calls.last().arguments.value(2),
             "Saved " + QByteArray::number(saved) + " of 50 screenshots. The first one failed: " +
                 gone + "\nGo My Documents/snapshot View the results");
}

// The test process needs no display of its own, so it outlives the ones it takes away.
QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
