// The capture worker as a real process on a real X display that shows a
// known picture, with recording stand-ins for the handset's programs.
#include "HandsetPaths.h"
#include "ShownPath.h"
#include "ZConfig.h"

#include "DeviceFixture.h"
#include "PatternScreen.h"
#include "ProgramRun.h"
#include "StandIns.h"
#include "TempRoot.h"

#include <QDir>
#include <QtTest>

#include <memory>

namespace {

// The two folder constants end in a slash: file names are appended directly, and chopped(1) gives
// the folder's own path.
const QString phone = QString::fromLatin1(HandsetPaths::phoneFolder);
const QString card = QString::fromLatin1(HandsetPaths::cardFolder);
const QString store = QString::fromLatin1(HandsetPaths::store);

// Gives whole milliseconds scaled to nanoseconds, to compare with the times of the recorded calls.
// The cut-off part can only make a file look up to 1 ms older than it is.
qint64 modifiedNs(const QString &path)
{
    return QFileInfo(path).lastModified().toMSecsSinceEpoch() * 1000000;
}

} // namespace

class TestCapture : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PatternScreen> screen;
    QTemporaryDir runtime; // the user's runtime folder, for the lock files

    ProgramRun run(const TempRoot &root, const StandIns &standIns, const QStringList &args)
    {
        QProcessEnvironment env = standIns.environment(screen->environment());
        env.insert(QStringLiteral("VISTREL_ROOT"), root.path());
        return runProgram(QStringList{qEnvironmentVariable("VISTREL_BIN_DIR") +
                                      QStringLiteral("/capture_runner")} +
                              args,
                          env);
    }

    // A failed check returns from this function only. The case is marked as failed, but its
    // remaining lines still run.
    void comparePicture(const QString &path)
    {
        const QImage picture(path, "PNG");
        QVERIFY2(!picture.isNull(), qPrintable(path));
        QCOMPARE(picture.size(), screen->expected().size());
        // Comparing two images also compares their pixel formats, so the loaded one is converted
        // first. PNG is lossless, so the pixels must match exactly.
        QVERIFY(picture.convertToFormat(QImage::Format_RGB32) == screen->expected());
    }

    // The stored value is the last number used, not the next one: after 20 the next shot is
    // snap21.png. The store's folder is made first, so a case can call this on an empty root.
    static void setCounter(const TempRoot &root, int value)
    {
        root.makeFolder(QFileInfo(store).path());
        QVERIFY(ZConfig(root.file(store), true)
                    .writeEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("TOMA"), value));
    }

    // Returns 12345 when the store has no such entry, so a missing counter stands out from the
    // small numbers the cases expect.
    static int counter(const TempRoot &root)
    {
        return ZConfig(root.file(store), false)
            .readNumEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("TOMA"), 12345);
    }

    // vistrel ARGUMENTS, as from the command line, in `workingFolder`.
    ProgramRun command(const TempRoot &root, const StandIns &standIns, const QStringList &arguments,
                       const QString &workingFolder)
    {
        QProcessEnvironment env = standIns.environment(screen->environment());
        env.insert(QStringLiteral("VISTREL_ROOT"), root.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        return runProgram(
            QStringList{qEnvironmentVariable("VISTREL_BIN_DIR") + QStringLiteral("/vistrel")} +
                arguments,
            env, 60000, workingFolder);
    }

    // The sound file's path includes the temporary root, so the expected arguments differ from
    // case to case. They are encoded as file names, the form in which they reach a command line.
    static QByteArrayList alertArguments(const TempRoot &root)
    {
        return {"-playvol", "4", "-playfile",
                QFile::encodeName(root.file("/vibsound/vibrator.wav"))};
    }

private slots:
    void initTestCase();
    void run_data();
    void run();
    void existingFilesAreKept();
    void everySaveFails_data();
    void everySaveFails();
    void concurrentRunsKeepEveryShot();
    void danglingPicturesLink();
    void shotsAreDurable();
    void handsetPrograms_data();
    void handsetPrograms();
    void noSettings();
    void waitsBeforeEachShot();
    void relativeOutputFolder_data();
    void relativeOutputFolder();
    void withoutMemoryCard_data();
    void withoutMemoryCard();
    void numbersEndAtIntMax_data();
    void numbersEndAtIntMax();
    void lossyFormats_data();
    void lossyFormats();
    void unchangedShotsSkipped();
};

// When this function fails, Qt Test skips all the cases, so none of them has to check the screen
// again.
void TestCapture::initTestCase()
{
    screen = std::make_unique<PatternScreen>(QSize(240, 320));
    QVERIFY2(screen->isReady(), qPrintable(screen->whyNot()));
}

void TestCapture::run_data()
{
    QTest::addColumn<int>("location");
    QTest::addColumn<int>("counterBefore"); // -1000: no entry in the store
    QTest::addColumn<int>("times");
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<QString>("notice");

    // With no entry the counter is taken as 5, so two shots become snap6.png and snap7.png.
    QTest::newRow("fresh store, phone")
        << 0 << -1000 << 2 << QList<int>{6, 7}
        << "The interception of a total of2exaggerate\nGo My Documents/snapshot View the results";
    QTest::newRow("counter 20, memory card")
        << 1 << 20 << 1 << QList<int>{21}
        << "The interception of a total of1exaggerate\nGo Memory card/snapshot View the results";
    // A negative counter is not reset: counting on from -3 gives -2, -1 and 0, and the file names
    // carry the minus sign.
    QTest::newRow("negative counter")
        << 0 << -3 << 3 << QList<int>{-2, -1, 0}
        << "The interception of a total of3exaggerate\nGo My Documents/snapshot View the results";
}

void TestCapture::run()
{
    QFETCH(int, location);
    QFETCH(int, counterBefore);
    QFETCH(int, times);
    QFETCH(QList<int>, numbers);
    QFETCH(QString, notice);

    TempRoot root;
    StandIns standIns(root.path());
    const QString folder = location ? card : phone;
    // The run has to make the last folder itself, on the phone as well as on the card.
    root.makeFolder(QFileInfo(folder.chopped(1)).path()); // the parent, not the folder
    root.makeFolder(QFileInfo(store).path());
    if (counterBefore != -1000)
        setCounter(root, counterBefore);

    const ProgramRun result = this->run(
        root, standIns,
        {"0", QString::number(times), QString::number(location), QString::number(location)});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.ours(), QList<QByteArray>());
    // What the handset's programs say reaches our standard error, so that a
    // notice that can only be printed is not lost; standard output carries
    // nothing of theirs.
    QCOMPARE(result.out, QByteArray());
    // There is one call per shot and one for the notice, and the noise is expected twice from
    // each. Two shots make three calls, so six occurrences.
    QCOMPARE(result.err.count(StandIns::noise), 2 * (times + 1));

    QStringList expectedFiles;
    for (int n : numbers)
        expectedFiles << QStringLiteral("snap%1.png").arg(n);
    QDir dir(root.file(folder));
    // Hidden files are listed too, so a temporary file left behind would show up as one too many.
    QStringList present = dir.entryList(QDir::Files | QDir::Hidden);
    present.sort();
    // A sorted copy is compared because text order differs from shot order: "snap10.png" sorts
    // before "snap6.png". expectedFiles itself stays in shot order, since the loop over the calls
    // below pairs shot i with alert i.
    QStringList sortedExpected = expectedFiles;
    sortedExpected.sort();
    QCOMPARE(present, sortedExpected);
    for (const QString &name : expectedFiles)
        comparePicture(dir.filePath(name));

    const QList<StandIns::Call> calls = standIns.calls();
    QCOMPARE(calls.size(), times + 1);
    for (int i = 0; i < times; ++i) {
        QCOMPARE(calls.at(i).program, QByteArray("alert"));
        QCOMPARE(calls.at(i).arguments, alertArguments(root));
        // Each alert follows the save of its own shot.
        QVERIFY(calls.at(i).nanoseconds >= modifiedNs(dir.filePath(expectedFiles.at(i))));
    }
    QCOMPARE(calls.last().program, QByteArray("showQ"));
    QCOMPARE(calls.last().arguments,
             (QByteArrayList{"Screenshots", "complete", notice.toUtf8(), "2"}));
    QCOMPARE(counter(root), numbers.last());
}

void TestCapture::existingFilesAreKept()
{
    TempRoot root;
    StandIns standIns(root.path());
    root.makeFolder(phone);
    setCounter(root, 5);
    TempRoot::writeFile(root.file(phone + "snap6.png"), "earlier six");
    TempRoot::writeFile(root.file(phone + "snap8.png"), "earlier eight");
    // What a killed run may leave behind: hidden, and cleared by the next run.
    const QString leftover = root.file(phone + ".vistrel-2147483646-snap7.png.Ab12Cd");
    TempRoot::writeFile(leftover, "partial");

    // Counting on from 5, the first shot finds 6 taken and becomes 7, the second finds 8 taken and
    // becomes 9, and the third becomes 10.
    const ProgramRun result = run(root, standIns, {"0", "3", "0", "0"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(TempRoot::readFile(root.file(phone + "snap6.png")), QByteArray("earlier six"));
    QCOMPARE(TempRoot::readFile(root.file(phone + "snap8.png")), QByteArray("earlier eight"));
    for (const char *name : {"snap7.png", "snap9.png", "snap10.png"})
        comparePicture(root.file(phone + name));
    QVERIFY(!QFileInfo::exists(leftover));
    // Two earlier files and three new ones; neither the leftover nor any new temporary file
    // remains.
    QCOMPARE(QDir(root.file(phone)).entryList(QDir::Files | QDir::Hidden).size(), 5);
    QCOMPARE(counter(root), 10);
}

void TestCapture::everySaveFails_data()
{
    QTest::addColumn<QString>("pack");
    QTest::addColumn<QByteArray>("notice");

    // This line stays in English in both rows, as does the system's error text; the pack changes
    // only the sentence with the counts.
    const QByteArray go = "\nGo My Documents/snapshot View the results";
    QTest::newRow("pack missing: English")
        << "missing.lng"
        << "Saved 0 of 2 screenshots. The first one failed: No such file or directory" + go;
    QTest::newRow("Russian pack")
        << "russian.lng"
        << QStringLiteral("Сохранено снимков: 0 из 2. Первый не удался: No such file or directory")
                   .toUtf8() +
               go;
}

// A shot that cannot be saved does not stop the run. Each one prints its own error line, the alert
// still sounds for it, the exit code stays 0, and only the closing notice tells the user.
void TestCapture::everySaveFails()
{
    QFETCH(QString, pack);
    QFETCH(QByteArray, notice);

    DeviceFixture root; // no snapshot folder's parent: the folder cannot be made
    QDir(root.file(QStringLiteral("/ezxlocal/download"))).removeRecursively();
    root.installShippedPacks();
    root.setLanguage(pack);
    StandIns standIns(root.path());
    setCounter(root, 5);
    const ProgramRun result = run(root, standIns, {"0", "2", "0", "0"});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(!QFileInfo::exists(root.file(phone)));

    const QList<QByteArray> lines = result.ours();
    QCOMPARE(lines.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // The counter starts at 5, so the two failed shots are named snap6.png and snap7.png in
        // the messages, each with its full path in the root.
        const QByteArray file =
            QFile::encodeName(root.file(phone + QStringLiteral("snap%1.png").arg(6 + i)));
        QVERIFY2(lines.at(i).startsWith("vistrel: cannot write " + file + ": "), lines.at(i));
        QVERIFY2(lines.at(i).contains("No such file or directory"), lines.at(i));
    }
    const QList<StandIns::Call> calls = standIns.calls();
    // Two alerts and one notice, the same number of calls as when both shots succeed.
    QCOMPARE(calls.size(), 3);
    QCOMPARE(calls.at(0).program, QByteArray("alert"));
    QCOMPARE(calls.at(1).program, QByteArray("alert"));
    // The notice does not claim success.
    QCOMPARE(calls.at(2).arguments, (QByteArrayList{"Screenshots", "incomplete", notice, "2"}));
    // Failed shots use up their numbers too: 5 plus 2 attempts is 7, although no file exists.
    QCOMPARE(counter(root), 7);
}

void TestCapture::concurrentRunsKeepEveryShot()
{
    // Two runs on one device root at once, a few times over: every shot of
    // both lands in a file of its own.
    for (int round = 0; round < 3; ++round) {
        TempRoot root;
        StandIns standIns(root.path());
        root.makeFolder(phone);
        setCounter(root, 5);
        QProcessEnvironment env = standIns.environment(screen->environment());
        env.insert(QStringLiteral("VISTREL_ROOT"), root.path());
        QProcess first, second;
        // Both processes are started before either is waited for, so that they overlap. The run()
        // helper would not do, because it returns only once its process has finished.
        for (QProcess *process : {&first, &second}) {
            process->setProcessEnvironment(env);
            process->start(qEnvironmentVariable("VISTREL_BIN_DIR") +
                               QStringLiteral("/capture_runner"),
                           {"0", "3", "0", "0"});
        }
        QVERIFY(first.waitForFinished(60000) && second.waitForFinished(60000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
        const QStringList files = QDir(root.file(phone)).entryList(QDir::Files | QDir::Hidden);
        // Two runs of three shots make six files. Together with the names 6 to 11 checked below,
        // this shows that no shot replaced another and no number was skipped.
        QCOMPARE(files.size(), 6);
        for (int n = 6; n <= 11; ++n)
            comparePicture(root.file(phone + QStringLiteral("snap%1.png").arg(n)));
        // The counter is never left below a number a run wrote.
        QVERIFY2(counter(root) >= 11, qPrintable(QString::number(counter(root))));
    }
}

void TestCapture::danglingPicturesLink()
{
    // The launcher's snapshot folder leads to a pictures folder that the
    // user has since removed.
    TempRoot root;
    StandIns standIns(root.path());
    root.makeFolder(QStringLiteral("/ezxlocal/download/mystuff"));
    root.makeFolder(QFileInfo(store).path());
    root.makeFolder(QStringLiteral("/pictures"));
    // Only the parent folder exists, so the link points at nothing until the run makes the folder
    // it leads to.
    const QString target = root.file(QStringLiteral("/pictures/Vistrel"));
    // The link takes the place of the snapshot folder, hence its path without the final slash.
    QVERIFY(QFile::link(target, root.file(phone.chopped(1))));
    const ProgramRun result = run(root, standIns, {"0", "1", "0", "0"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.ours(), QList<QByteArray>());
    comparePicture(target + QStringLiteral("/snap6.png"));
    QCOMPARE(standIns.calls().last().arguments.value(1), QByteArray("complete"));
}

void TestCapture::shotsAreDurable()
{
    // Each file reaches the disk before it has its name, and the folder's
    // entries before the notice announces them; the stored counter follows
    // them, and is on the disk, name and all, when the run ends.
    TempRoot root;
    StandIns standIns(root.path());
    root.makeFolder(phone);
    root.makeFolder(QFileInfo(store).path());
    QProcess traced;
    QProcessEnvironment env = standIns.environment(screen->environment());
    env.insert(QStringLiteral("VISTREL_ROOT"), root.path());
    // The leak checker cannot run under a tracer.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    traced.setProcessEnvironment(env);
    const QString log = root.file(QStringLiteral("/strace.log"));
    // -f follows child processes, so the start of the notice tool is logged as well. -y prints the
    // path behind each descriptor in angle brackets, which is how the loop below tells which file
    // an fsync belongs to. The log keeps the order of the calls, so line indexes can stand for
    // time.
    traced.start(QStringLiteral("strace"),
                 {"-f", "-y", "-qq", "-e",
                  "trace=fsync,fdatasync,rename,renameat,renameat2,link,execve", "-o", log,
                  qEnvironmentVariable("VISTREL_BIN_DIR") + QStringLiteral("/capture_runner"), "0",
                  "2", "0", "0"});
    QVERIFY(traced.waitForFinished(60000));
    // strace ends with the exit code of the program it traced, so this checks the worker itself.
    QCOMPARE(traced.exitCode(), 0);
    const QList<QByteArray> lines = TempRoot::readFile(log).split('\n');
    const QByteArray folder = QFile::encodeName(root.file(phone.chopped(1)));
    QList<QByteArray> synced; // temporary files flushed so far
    const QByteArray storeFolder = QFile::encodeName(root.file(QFileInfo(store).path()));
    // Each index stays -1 until its event is seen. folderSynced, storeRenamed and storeSynced keep
    // the last match, notice the first.
    int published = 0, folderSynced = -1, notice = -1, storeRenamed = -1, storeSynced = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        // For a line such as fsync(7</r/.vistrel-x>) = 0, the text between the first pair of angle
        // brackets is /r/.vistrel-x. Lines without such a pair give an empty path and match no
        // fsync branch.
        const int open = int(line.indexOf('<')), close = int(line.indexOf('>'));
        const QByteArray path =
            open > 0 && close > open ? line.mid(open + 1, close - open - 1) : "";
        if (line.contains("fsync(") && path.contains("/.vistrel-"))
            synced << path;
        else if (line.contains("fsync(") && path == folder)
            folderSynced = i;
        else if (line.contains("fsync(") && path == storeFolder && storeRenamed > 0)
            storeSynced = i;
        else if (line.contains("rename") && line.contains("ss.cfg\""))
            storeRenamed = i;
        else if (line.contains("renameat2(") && line.contains("snap")) {
            // The first quoted string of a rename is the old name. It must already be in the
            // synced list: a file renamed before its flush could, after a power cut, have its
            // final name but not its contents.
            const int quote = int(line.indexOf('"'));
            const QByteArray from = line.mid(quote + 1, line.indexOf('"', quote + 1) - quote - 1);
            QVERIFY2(synced.contains(from), line.constData());
            ++published;
        } else if (line.contains("execve(") && line.contains("showQ") && notice < 0)
            notice = i;
    }
    QCOMPARE(published, 2);
    // The log opens with the start of the runner itself at index 0, so an event that was found has
    // an index above 0.
    QVERIFY(folderSynced > 0);
    QVERIFY2(notice > folderSynced, "the folder is flushed before the notice");
    // If the counter went first, a power cut could leave a stored number whose picture has no name
    // on the disk. The rename of the store lasts only once its folder is flushed too.
    QVERIFY2(storeSynced > storeRenamed && storeRenamed > folderSynced,
             "the counter is stored after the files' names, and its folder flushed");
}

void TestCapture::handsetPrograms_data()
{
    QTest::addColumn<QByteArray>("alert");  // the alert player's script
    QTest::addColumn<QByteArray>("notice"); // the notice tool's, on PATH; the stand-in's if empty
    QTest::addColumn<int>("shots");
    QTest::addColumn<int>("recorded"); // how many calls get to be recorded

    // Writes the arguments, each ended by a zero byte, to a file named after the time in
    // nanoseconds, for standIns.calls() to read back. The text stops inside the quoted file name:
    // each row completes it with alert" or showQ" and a line end.
    const QByteArray record = "printf '%s\\0' \"$@\" > \"$STANDIN_LOG/$(date +%s%N)-";
    // A script without "#!" runs as the shell would run it, a notice tool
    // found on PATH too, wherever the run's working folder is.
    QTest::newRow("scripts without #!") << record + "alert\"\n" << record + "showQ\"\n" << 2 << 3;
    // Sounds and notices that take their time are not cut short.
    QTest::newRow("a 6 s alert, a 7 s notice") << "#!/bin/sh\nsleep 6\n" + record + "alert\"\n"
                                               << "#!/bin/sh\nsleep 7\n" + record + "showQ\"\n"
                                               << 1 << 2;
    // A player whose sound server never answers holds the run up for half a
    // minute at most.
    QTest::newRow("player that never ends")
        << QByteArray("#!/bin/sh\nexec sleep 1000\n") << QByteArray() << 1 << 1;
}

void TestCapture::handsetPrograms()
{
    QFETCH(QByteArray, alert);
    QFETCH(QByteArray, notice);
    QFETCH(int, shots);
    QFETCH(int, recorded);

    TempRoot root;
    StandIns standIns(root.path());
    root.makeFolder(phone);
    TempRoot::writeFile(root.file(QStringLiteral("/usr/SYSqtapp/phone/alertprocess")), alert);
    QProcessEnvironment env = standIns.environment(screen->environment());
    // The run works in the empty folder elsewhere, so a notice tool in tools can be found only
    // through PATH.
    QTemporaryDir tools, elsewhere;
    if (!notice.isEmpty()) {
        TempRoot::writeFile(tools.filePath(QStringLiteral("showQ")), notice);
        QFile::setPermissions(tools.filePath(QStringLiteral("showQ")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Put in front of the existing PATH, so this script wins over any other showQ.
        env.insert(QStringLiteral("PATH"),
                   tools.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    }
    env.insert(QStringLiteral("VISTREL_ROOT"), root.path());
    const ProgramRun run =
        runProgram({qEnvironmentVariable("VISTREL_BIN_DIR") + QStringLiteral("/capture_runner"),
                    "0", QString::number(shots), "0", "0"},
                   env, 120000, elsewhere.path());
    QCOMPARE(run.exitCode, 0);
    // Pictures are saved whatever the player does, even when it never ends.
    QCOMPARE(QDir(root.file(phone)).entryList(QDir::Files).size(), shots);
    const QList<StandIns::Call> calls = standIns.calls();
    QCOMPARE(calls.size(), recorded);
    // The endless player is stopped before it records anything, so with a single record the first
    // call is the notice and has no alert arguments to compare.
    if (recorded > 1)
        QCOMPARE(calls.first().arguments, alertArguments(root));
    QCOMPARE(calls.last().program, QByteArray("showQ"));
}

void TestCapture::noSettings()
{
    TempRoot root;
    StandIns standIns(root.path());
    // The snapshot folder could be made here, so its absence afterwards shows that the run did not
    // try, not that it failed.
    root.makeFolder(QStringLiteral("/ezxlocal/download/mystuff"));
    const ProgramRun result = run(root, standIns, {"null"});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(!QFileInfo::exists(root.file(phone)));
    QVERIFY(standIns.calls().isEmpty());
    // A run without settings does not even create the store.
    QVERIFY(!QFileInfo::exists(root.file(store)));
}

void TestCapture::waitsBeforeEachShot()
{
    TempRoot root;
    StandIns standIns(root.path());
    root.makeFolder(QStringLiteral("/ezxlocal/download/mystuff"));
    const qint64 start = QDateTime::currentMSecsSinceEpoch() * 1000000;
    const ProgramRun result = run(root, standIns, {"1", "2", "0", "0"});
    QCOMPARE(result.exitCode, 0);
    const QList<StandIns::Call> calls = standIns.calls();
    // One alert for each of the two shots, then the notice.
    QCOMPARE(calls.size(), 3);
    // The first shot comes a whole interval after the start, the second a
    // whole interval after the first alert ended.
    QVERIFY(modifiedNs(root.file(phone + "snap6.png")) - start >= 1000000000 - 20000000);
    // Measured from the first alert and not from the first picture, so the time the alert takes
    // does not count towards the wait. The bound is 1 s less 20 ms, or 980000000 ns, which leaves
    // room for file times coarser than the clock.
    QVERIFY(modifiedNs(root.file(phone + "snap7.png")) - calls.at(0).nanoseconds >=
            1000000000 - 20000000);
}

void TestCapture::relativeOutputFolder_data()
{
    QTest::addColumn<QString>("output");
    QTest::newRow("a name") << "shots";
    QTest::newRow("with a closing /") << "shots/";
    QTest::newRow("from ./") << "./shots";
    QTest::newRow("below a folder there") << "there/shots";
}

void TestCapture::relativeOutputFolder()
{
    // -o DIR, relative to the working folder, is made there when missing.
    QFETCH(QString, output);
    TempRoot root;
    StandIns standIns(root.path());
    QTemporaryDir working;
    QVERIFY(QDir(working.path()).mkdir(QStringLiteral("there")));
    const ProgramRun result =
        command(root, standIns, {"-n", "2", "-d", "0", "-o", output}, working.path());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.ours(), QByteArrayList());
    const QDir folder(working.filePath(output));
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"snap1.png", "snap2.png"}));
    for (const QString &name : {QStringLiteral("snap1.png"), QStringLiteral("snap2.png")})
        comparePicture(folder.filePath(name));
    QCOMPARE(standIns.calls().last().arguments.value(1), QByteArray("complete"));
}

void TestCapture::withoutMemoryCard_data()
{
    QTest::addColumn<bool>("fromScreen");   // as the window starts it, or the command line
    QTest::addColumn<QStringList>("there"); // in the phone's folder before the run
    QTest::addColumn<QStringList>("saved");

    QTest::newRow("from the screen")
        << true << QStringList() << QStringList{"snap6.png", "snap7.png"};
    QTest::newRow("from the command line")
        << false << QStringList() << QStringList{"snap6.png", "snap7.png"};
    // The numbers go on past the highest file, not into a gap below it.
    QTest::newRow("earlier shots")
        << true << QStringList{"snap3.png", "snap9.png"} << QStringList{"snap10.png", "snap11.png"};
    QTest::newRow("earlier shots, command line")
        << false << QStringList{"snap7.png"} << QStringList{"snap8.png", "snap9.png"};
}

void TestCapture::withoutMemoryCard()
{
    // A handset without a card has no settings store: the number of the last
    // screenshot cannot be stored, and that is no failure of the run.
    QFETCH(bool, fromScreen);
    QFETCH(QStringList, there);
    QFETCH(QStringList, saved);
    TempRoot root;
    StandIns standIns(root.path());
    root.makeFolder(phone);
    for (const QString &name : std::as_const(there))
        TempRoot::writeFile(root.file(phone + name), "kept");
    const ProgramRun result = fromScreen
                                  ? run(root, standIns, {"0", "2", "0", "0"})
                                  : command(root, standIns, {"-n", "2", "-d", "0"}, root.path());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.ours(), QByteArrayList());
    QStringList all = there + saved;
    all.sort();
    QDir folder(root.file(phone));
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden, QDir::Name), all);
    for (const QString &name : std::as_const(saved))
        comparePicture(folder.filePath(name));
    for (const QString &name : std::as_const(there))
        QCOMPARE(TempRoot::readFile(folder.filePath(name)), QByteArray("kept"));
    QCOMPARE(standIns.calls().last().arguments,
             (QByteArrayList{"Screenshots", "complete",
                             "The interception of a total of2exaggerate\nGo My Documents/snapshot "
                             "View the results",
                             "2"}));
    QVERIFY(!QFileInfo::exists(root.file(QStringLiteral("/mmc"))));
}

void TestCapture::numbersEndAtIntMax_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("output");       // to a folder of the test's with -o
    QTest::addColumn<QStringList>("there"); // in the folder before the run
    QTest::addColumn<QStringList>("saved");
    QTest::addColumn<int>("taken"); // the shot that found no number included

    QTest::newRow("two numbers left")
        << 2147483645 << false << QStringList()
        << QStringList{"snap2147483646.png", "snap2147483647.png"} << 3;
    QTest::newRow("none left") << 2147483647 << false << QStringList() << QStringList() << 1;
    QTest::newRow("a file at the end")
        << 2147483646 << false << QStringList{"snap2147483647.png"} << QStringList() << 1;
    QTest::newRow("a file at the end of an output folder")
        << 5 << true << QStringList{"snap2147483647.png"} << QStringList() << 1;
}

void TestCapture::numbersEndAtIntMax()
{
    // A number never wraps round to start below the files there: the run
    // ends when none is left, and says so.
    QFETCH(int, stored);
    QFETCH(bool, output);
    QFETCH(QStringList, there);
    QFETCH(QStringList, saved);
    QFETCH(int, taken);
    TempRoot root;
    StandIns standIns(root.path());
    root.makeFolder(phone);
    setCounter(root, stored);
    QTemporaryDir out;
    const QString folder = output ? out.path() + QLatin1Char('/') : root.file(phone);
    for (const QString &name : std::as_const(there))
        TempRoot::writeFile(folder + name, "kept");
    QStringList arguments{"-n", "3", "-d", "0"};
    if (output)
        arguments << "-o" << out.path();
    const ProgramRun result = command(root, standIns, arguments, root.path());
    QCOMPARE(result.exitCode, 1);
    const QByteArrayList lines = result.ours();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first(), "vistrel: no name for a screenshot in " + QFile::encodeName(folder) +
                                ": no number is left after 2147483647");
    QStringList all = there + saved;
    all.sort();
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), all);
    for (const QString &name : std::as_const(saved))
        comparePicture(folder + name);
    for (const QString &name : std::as_const(there))
        QCOMPARE(TempRoot::readFile(folder + name), QByteArray("kept"));
    const QString place =
        output ? ShownPath::of(out.path()) : QStringLiteral("My Documents/snapshot");
    QCOMPARE(
        standIns.calls().last().arguments,
        (QByteArrayList{"Screenshots", "incomplete",
                        QStringLiteral("Saved %1 of %2 screenshots. The first one failed: no "
                                       "number is left after 2147483647\nGo %3 View the results")
                            .arg(saved.size())
                            .arg(taken)
                            .arg(place)
                            .toUtf8(),
                        "2"}));
    // The highest number used; a run into an output folder leaves it alone.
    QCOMPARE(counter(root), output ? stored : 2147483647);
}

void TestCapture::lossyFormats_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("format"); // as ImageMagick names it
    QTest::addColumn<QString>("file");
    QTest::newRow("jpeg") << "jpeg" << QByteArray("JPEG") << "snap1.jpg";
    QTest::newRow("webp") << "webp" << QByteArray("WEBP") << "snap1.webp";
}

void TestCapture::lossyFormats()
{
    // Another program reads the file as the screen, nearly: at quality 100,
    // at least 40 dB from it (the WebP is lossless there); to standard
    // output goes the same file. The dB are printed.
    QFETCH(QString, type);
    QFETCH(QByteArray, format);
    QFETCH(QString, file);
    TempRoot root;
    StandIns standIns(root.path());
    QTemporaryDir working;
    const QStringList asked{"-n1", "-d0", "-q", "-t", type, "--quality", "100"};
    const ProgramRun saved =
        command(root, standIns, asked + QStringList{"-o", "shots"}, working.path());
    QCOMPARE(saved.exitCode, 0);
    const QString path = working.filePath(QStringLiteral("shots/") + file);
    QCOMPARE(QDir(working.filePath(QStringLiteral("shots"))).entryList(QDir::Files),
             QStringList{file});

    const ProgramRun identified = runProgram({"identify", "-format", "%m %wx%h", path},
                                             QProcessEnvironment::systemEnvironment());
    QCOMPARE(identified.exitCode, 0);
    QCOMPARE(identified.out, format + " 240x320");
    const QString screenFile = working.filePath(QStringLiteral("screen.png"));
    QVERIFY(screen->expected().save(screenFile));
    // compare says how far apart they are on standard error, and exits 1
    // when they are not the same.
    const ProgramRun compared =
        runProgram({"compare", "-metric", "PSNR", path, screenFile, "null:"},
                   QProcessEnvironment::systemEnvironment());
    QVERIFY2(compared.exitCode <= 1, compared.err.constData());
    bool number = false;
    const double psnr = compared.err.trimmed().toDouble(&number);
    qInfo("%s: %s dB", qPrintable(type), compared.err.trimmed().constData());
    QVERIFY2(compared.err.trimmed() == "inf" || (number && psnr >= 40), compared.err.constData());

    const ProgramRun piped =
        command(root, standIns, asked + QStringList{"-o", "-"}, working.path());
    QCOMPARE(piped.exitCode, 0);
    QCOMPARE(piped.out, TempRoot::readFile(path));
}

void TestCapture::unchangedShotsSkipped()
{
    // The screen stands still: the first shot is saved, the others are
    // counted and take no number.
    TempRoot root;
    StandIns standIns(root.path());
    QTemporaryDir working;
    const ProgramRun result = command(
        root, standIns, {"-n", "3", "-d", "0", "--skip-unchanged", "-o", "shots"}, working.path());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.ours(), QByteArrayList());
    const QDir folder(working.filePath(QStringLiteral("shots")));
    QCOMPARE(folder.entryList(QDir::Files), QStringList{"snap1.png"});
    comparePicture(folder.filePath(QStringLiteral("snap1.png")));
    const QList<StandIns::Call> calls = standIns.calls();
    QCOMPARE(calls.size(), 4); // the alert of each shot taken, and the notice
    // The folder as it was given.
    QCOMPARE(calls.last().arguments,
             (QByteArrayList{"Screenshots", "complete",
                             "The interception of a total of3exaggerate\n1 saved, 2 unchanged\n"
                             "Go shots View the results",
                             "2"}));
}

// A core application is enough, since loading and comparing a QImage needs no display connection
// in the test process.
QTEST_GUILESS_MAIN(TestCapture)
#include "tst_capture.moc"
