// A series from the command line: its options, those it refuses, its
// standard descriptors, its exit statuses and its manual page.
#include "CommandLine.h"
#include "HandsetPaths.h"
#include "SourceChoice.h"

#include "DeviceFixture.h"
#include "ProgramRun.h"
#include "RunTestCase.h"

#include <QRegularExpression>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class TestRunOptions : public RunTestCase
{
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: one ending in _data fills the table, and the slot without that
    // ending runs once for each row. Rename both together, or the test loses its rows.
    void commandLineOptions_data();
    void commandLineOptions();
    void screenshotToStandardOutput();
    void closedStandardDescriptors();
    void standardOutputThatTakesNoScreenshot_data();
    void standardOutputThatTakesNoScreenshot();
    void storeThatCannotBeWritten_data();
    void storeThatCannotBeWritten();
    void badOptions_data();
    void badOptions();
    void unknownSource_data();
    void unknownSource();
    void noDisplay_data();
    void noDisplay();
    void waylandLeftBehind_data();
    void waylandLeftBehind();
    void manualPageMatchesHelp();
};

void TestRunOptions::commandLineOptions_data()
{
    QTest::addColumn<QStringList>("arguments"); // OUT stands for a folder of the test's
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("files"); // in the phone's folder, or OUT's with -o
    QTest::addColumn<int>("stored");        // the number stored afterwards; -1 for none
    QTest::addColumn<bool>("sounds");       // the alert and the notice are run
    QTest::addColumn<QString>("error");     // the start of the first line on standard error

    // The store ends at the number of the last file: snap6.png and snap7.png leave 7, and a single
    // shot leaves 6.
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
    // This folder does not exist yet, so the program has to make it. With no file in it to count
    // on from, the series begins at snap1.png, and the seeded files in its parent folder do not
    // matter.
    QTest::newRow("an output folder to be made")
        << QStringList{"-n", "1", "-d", "0", "--output", "OUT/new"} << 0 << QStringList{"snap1.png"}
        << -1 << true << QString();
    // The path names a seeded file, so it cannot serve as a folder. The run fails with status 1
    // rather than 2, and still runs the alert and the notice.
    QTest::newRow("an output folder that cannot be")
        << QStringList{"-n", "1", "-d", "0", "-o", "OUT/snap3.png"} << 1 << QStringList() << -1
        << true << "vistrel: cannot write ";
}

// Each row runs against two places at once, the phone's folder and an output folder seeded with
// two files, so that writing into the wrong one shows up whichever the row asks for.
void TestRunOptions::commandLineOptions()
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
    // The replacement works inside longer arguments too, so "OUT/new" and "OUT/snap3.png" become
    // paths below the temporary folder.
    arguments.replaceInStrings(QStringLiteral("OUT"), out.path());
    const ProgramRun run = runProgram(QStringList{bin("vistrel")} + arguments,
                                      environment(root, standIns), 60000, root.path());
    QCOMPARE(run.exitCode, status);
    QCOMPARE(run.out, QByteArray());
    const QByteArrayList ours = run.ours();
    // Without an expected error the program must have printed no line of its own. Otherwise only
    // the start of its first line is compared, as the rest holds a temporary path. value(0) gives
    // an empty array when there is no line, so that case fails the check instead of reading out of
    // range.
    QVERIFY2(error.isEmpty() ? ours.isEmpty() : ours.value(0).startsWith(error.toUtf8()),
             run.err.constData());
    // Either spelling of the option is found, and its value is the argument after it. The index is
    // -1 when the row has no output option, and the phone's folder is looked at instead.
    const int output =
        int(arguments.indexOf(QRegularExpression(QStringLiteral("^(-o|--output)$"))));
    const QString folder = output < 0 ? root.file(phone) : arguments.at(output + 1);
    // Hidden files are listed as well, so one left behind by the program would break the
    // comparison. The order is that of text, not of numbers: snap10.png comes before snap3.png,
    // and the rows are written to match. Where the path is a file and not a folder, the list is
    // empty.
    QStringList found = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QCOMPARE(found, files);
    for (const QString &name : std::as_const(found)) {
        // A file that still holds "kept" was there before the run and is no picture. Any other
        // must decode as a PNG and equal the screen. Both sides need the same pixel format, since
        // QImage counts images of different formats as unequal.
        if (TempRoot::readFile(folder + QLatin1Char('/') + name) != "kept")
            QVERIFY(QImage(folder + QLatin1Char('/') + name, "PNG")
                        .convertToFormat(QImage::Format_RGB32) == screen->expected());
    }
    // With an output folder the seeded file must survive, even in the row that names it as the
    // folder, and nothing may land in the phone's folder.
    if (output >= 0) {
        QCOMPARE(TempRoot::readFile(out.filePath(QStringLiteral("snap3.png"))), QByteArray("kept"));
        QVERIFY(shots(root).isEmpty());
    }
    // A row's -1 stands for the -1000 that counter() gives when the run has stored no number.
    QCOMPARE(counter(root), stored == -1 ? -1000 : stored);
    QCOMPARE(standIns.calls().isEmpty(), !sounds);
}

void TestRunOptions::screenshotToStandardOutput()
{
    // For a pipe to an image viewer: the PNG, and nothing else, on
    // standard output; no file, no stored number.
    DeviceFixture root;
    StandIns standIns(root.path());
    const ProgramRun run = runProgram({bin("vistrel"), "-n", "1", "-d", "0", "-o", "-"},
                                      environment(root, standIns), 60000, root.path());
    QCOMPARE(run.exitCode, 0);
    // The very first bytes must be the PNG signature: a line of text printed ahead of the picture
    // would make the stream useless to a viewer.
    QVERIFY(run.out.startsWith("\x89PNG\r\n\x1a\n"));
    QVERIFY(QImage::fromData(run.out, "PNG").convertToFormat(QImage::Format_RGB32) ==
            screen->expected());
    QVERIFY(shots(root).isEmpty());
    QCOMPARE(counter(root), -1000);
    // The handset's programs ran; what they said went to standard error.
    QCOMPARE(standIns.calls().size(), 2);
    // The two calls together account for the four occurrences. Fewer would mean that some of the
    // programs' output was lost or went into the picture's stream.
    QCOMPARE(run.err.count(StandIns::noise), 4);
}

void TestRunOptions::closedStandardDescriptors()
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
    // QProcess gives its child open descriptors, so a shell closes them first. The exec puts the
    // program in the shell's place under the same process id, which the /proc paths below rely on.
    // The interval of 60 seconds keeps the program alive while it is looked at, for up to 20
    // seconds.
    run.start(QStringLiteral("sh"),
              {"-c", "exec \"$0\" -n 1 -d 60 -q <&- >&- 2>&-", bin("vistrel")});
    QVERIFY2(run.waitForStarted(), qPrintable(run.errorString()));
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
    // The run is ended early, as its screenshot is of no interest here. Waiting for it keeps
    // QProcess from being destroyed with its child still running.
    run.terminate();
    QVERIFY(run.waitForFinished(30000));
}

void TestRunOptions::standardOutputThatTakesNoScreenshot_data()
{
    QTest::addColumn<QString>("output"); // what standard output is
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("says");

    // Refused before the run starts: nothing is written anywhere.
    QTest::newRow("closed") << "closed" << 2
                            << QByteArray("vistrel: standard output is closed: --output - has "
                                          "nowhere to write the screenshot");
    // As gzip and zstd refuse to write binary to one.
    QTest::newRow("a terminal") << "terminal" << 2
                                << QByteArray(
                                       "vistrel: --output - writes no picture to a terminal: "
                                       "send standard output to a file or a program");
    // Writing to /dev/full fails with this error, but opening it does not. The failure therefore
    // appears only once the picture is written, which makes it status 1 and not a refusal with
    // status 2.
    QTest::newRow("a full disk") << "/dev/full" << 1
                                 << QByteArray("vistrel: cannot write standard output: No space "
                                               "left on device");
}

// The same command is run with three kinds of standard output. A pseudo-terminal is opened for
// every row, though just one row connects the program to it, so the checks at the end are the same
// for all.
void TestRunOptions::standardOutputThatTakesNoScreenshot()
{
    QFETCH(QString, output);
    QFETCH(int, status);
    QFETCH(QByteArray, says);

    DeviceFixture root;
    StandIns standIns(root.path());
    // This is the master side, from which the test reads what a program wrote to the terminal.
    // O_NONBLOCK lets that read return at once when nothing was written, and O_NOCTTY keeps the
    // terminal from becoming the test's controlling one.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0);
    // Here screen is the descriptor of the terminal's other side and hides the screen that other
    // tests compare pictures with. O_CLOEXEC keeps this descriptor out of the child; the copy that
    // dup2() makes below does not inherit the flag.
    const int screen = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(screen >= 0);
    QProcess run;
    // The modifier runs in the child, after QProcess has set up its pipes and before the program
    // is executed, so it has the last word on standard output. Only calls allowed between fork and
    // exec, such as close() and dup2(), belong in it.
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
    const ssize_t onTerminal = read(terminal, written, sizeof written);
    close(terminal);
    QCOMPARE(run.exitCode(), status);
    QCOMPARE(ProgramRun::oursIn(run.readAllStandardError()), QByteArrayList{says});
    // Zero or an error both mean that no byte reached the terminal. With the other side closed,
    // read() may well report an error instead of an end of file.
    QVERIFY(onTerminal <= 0);
    QVERIFY(shots(root).isEmpty());
    QCOMPARE(counter(root), -1000);
    // A refused run plays no alert and shows no notice.
    QCOMPARE(standIns.calls().isEmpty(), status == 2);
}

void TestRunOptions::storeThatCannotBeWritten_data()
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

void TestRunOptions::storeThatCannotBeWritten()
{
    QFETCH(QString, store);
    // The shots are saved, but the last number is not stored: said on
    // standard error, in the notice and by the exit status.
    DeviceFixture root;
    const QString folder = QFileInfo(root.file(HandsetPaths::store)).path();
    // The folder made here has to bear the file name at the end of HandsetPaths::store, or it
    // would not be in the way and the number would be stored after all.
    if (store == QLatin1String("folder")) {
        QVERIFY(QDir(folder).mkdir(QStringLiteral("ss.cfg")));
    } else if (store == QLatin1String("file")) {
        QVERIFY(QDir(folder).removeRecursively());
        TempRoot::writeFile(folder, "not a folder");
    } else {
        // A folder without write permission still lets files be found and read, but none can be
        // created in it.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }
    StandIns standIns(root.path());
    const ProgramRun run = runProgram({bin("vistrel"), "--shots", "2", "--interval", "0"},
                                      environment(root, standIns), 60000, root.path());
    // The permission is given back before the checks, because a failed QCOMPARE returns from the
    // function at once and the temporary root could then not be emptied.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(shots(root), (QStringList{"snap6.png", "snap7.png"}));
    // The line is checked up to the colon and space before the system's reason, which differs from
    // row to row. The number is 7 because the two shots are 6 and 7.
    const QByteArray said = "vistrel: cannot store the last number, 7, in " +
                            QFile::encodeName(root.file(HandsetPaths::store)) + ": ";
    const QByteArrayList ours = run.ours();
    QVERIFY2(ours.size() == 1 && ours.first().startsWith(said), run.err.constData());
    const QList<StandIns::Call> calls = standIns.calls();
    QCOMPARE(calls.last().program, QByteArray("showQ"));
    QCOMPARE(calls.last().arguments.value(1), QByteArray("incomplete"));
    // What follows the expected start is the reason, and the notice must repeat it word for word.
    // Taking it from the error line spares the test a list of system messages.
    const QByteArray why = ours.first().mid(said.size());
    QCOMPARE(calls.last().arguments.value(2),
             "The number of the last screenshot was not stored: " + why +
                 "\nGo My Documents/snapshot View the results");
}

void TestRunOptions::badOptions_data()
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
    // The rows below fill in the refused text just as it was typed. 0.0005 is half a millisecond,
    // and 86400.001 is one millisecond over the limit. 1e3 would be 1000 and in range, so it is
    // the notation that is refused, not the value.
    const QString seconds = QStringLiteral(
        "vistrel: --interval wants a number of seconds from 0 to 86400, to the millisecond at "
        "most, not '%1'");
    QTest::newRow("negative interval")
        << QStringList{"--shots", "2", "--interval", "-1"} << 2 << seconds.arg("-1");
    QTest::newRow("finer than a millisecond")
        << QStringList{"-n", "2", "-d", "0.0005"} << 2 << seconds.arg("0.0005");
    QTest::newRow("an exponent") << QStringList{"-n", "2", "-d", "1e3"} << 2 << seconds.arg("1e3");
    QTest::newRow("a lone point") << QStringList{"-n", "2", "-d", "."} << 2 << seconds.arg(".");
    QTest::newRow("longer than a day")
        << QStringList{"-n", "2", "-d", "86400.001"} << 2 << seconds.arg("86400.001");
    // The two names count as one option, so giving both is a repetition, reported under the name
    // --interval.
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
    // These three succeed, so they have no message: badOptions() compares standard output for them
    // instead.
    QTest::newRow("help") << QStringList{"--help"} << 0 << QString();
    QTest::newRow("version") << QStringList{"--version"} << 0 << QString();
    QTest::newRow("-v") << QStringList{"-v"} << 0 << QString();
}

void TestRunOptions::badOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);

    // A bare TempRoot is enough, as no run should get as far as the handset's files. That the
    // phone's folder does not exist at the end is the proof.
    TempRoot root;
    StandIns standIns(root.path());
    QProcess vistrel;
    start(vistrel, root, standIns, arguments);
    QVERIFY(vistrel.waitForFinished(20000));
    QCOMPARE(vistrel.exitCode(), status);
    const QByteArray out = vistrel.readAllStandardOutput();
    QList<QByteArray> err;
    // Lines that begin otherwise are left out, so that a remark from a library does not upset the
    // comparison.
    for (const QByteArray &line : vistrel.readAllStandardError().split('\n')) {
        if (line.startsWith("vistrel") || line.startsWith("Usage") || line.startsWith("Try"))
            err << line;
    }
    if (status == 0) {
        QVERIFY(err.isEmpty());
        // The expected help comes from the same function the program's help is held against, so a
        // change of wording needs no change here. --version and -v share the other branch.
        QCOMPARE(out, arguments.first() == QLatin1String("--help")
                          ? CommandLine::help().toUtf8()
                          : QByteArray("vistrel " VISTREL_VERSION "\n"));
        return;
    }
    QCOMPARE(out, QByteArray());
    // Exactly these three lines, in this order. As the output was split at line ends, usage() has
    // to stay a single line to match.
    QCOMPARE(err, (QList<QByteArray>{message.toUtf8(), CommandLine::usage().toUtf8(),
                                     "Try 'vistrel --help' for more."}));
    QVERIFY(!QFileInfo::exists(root.file(phone))); // nothing was run
}

void TestRunOptions::unknownSource_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::newRow("a run") << QStringList{"--shots", "1", "--interval", "0"} << 2;
    QTest::newRow("the window") << QStringList() << 2;
    // --stop takes no shot: the source is none of its business.
    QTest::newRow("--stop") << QStringList{"--stop"} << 1;
}

void TestRunOptions::unknownSource()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    TempRoot root;
    StandIns standIns(root.path());
    QProcessEnvironment env = environment(root, standIns);
    env.insert(QStringLiteral("VISTREL_SOURCE"), QStringLiteral("wayland"));
    const ProgramRun run = runProgram(QStringList{bin("vistrel")} + arguments, env, 20000);
    QCOMPARE(run.exitCode, status);
    // The whole of standard error is compared, line end included, so nothing else may be printed.
    // For --stop, status 1 in place of 2 shows that the bad source did not get it refused.
    if (status == 2)
        QCOMPARE(run.err, QByteArray("vistrel: VISTREL_SOURCE=wayland names no screen source; it "
                                     "takes one of: x11, screencopy, imagecopy, kwin, portal\n"));
    QVERIFY(!QFileInfo::exists(root.file(phone)));
}

void TestRunOptions::noDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display");  // DISPLAY, or nothing
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM, or nothing
    QTest::addColumn<QByteArray>("says");
    // Two shots are asked for, which the "0 of 2" of the expected notice depends on.
    const QStringList run{"--shots", "2", "--interval", "0"};
    QTest::newRow("the window, no display at all")
        << QStringList() << QString() << QString()
        << QByteArray("vistrel: there is no display to show the window on: neither DISPLAY nor "
                      "WAYLAND_DISPLAY is set");
    QTest::newRow("the window, an X display that is not there")
        << QStringList() << ":999" << QString()
        << QByteArray("vistrel: there is no display to show the window on: could not connect to "
                      "display :999");
    QTest::newRow("a run, no display at all")
        << run << QString() << QString()
        << QByteArray("vistrel: no screenshot can be taken: there is no display to take a "
                      "picture of: neither DISPLAY nor WAYLAND_DISPLAY is set");
    QTest::newRow("a run, an X display that is not there")
        << run << ":999" << QString()
        << QByteArray("vistrel: no screenshot can be taken: cannot connect to the X display :999");
    // Qt on a platform of its own takes the X display unasked: one out of
    // reach ends the run before its first wait all the same.
    QTest::newRow("a run on Qt's offscreen platform, an X display that is not there")
        << run << ":999"
        << "offscreen"
        << QByteArray("vistrel: no screenshot can be taken: cannot connect to the X display :999");
}

void TestRunOptions::noDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(QString, platform);
    QFETCH(QByteArray, says);
    DeviceFixture root;
    StandIns standIns(root.path());
    QProcessEnvironment env = environment(root, standIns);
    // All four are cleared first, so that the row alone decides what display the program sees,
    // whatever the test's own environment holds.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        env.remove(QLatin1String(name));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    if (!platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    const ProgramRun run = runProgram(QStringList{bin("vistrel")} + arguments, env, 30000);
    // One line that says what is missing, and no Qt advice on reinstalling.
    QCOMPARE(run.exitCode, 1);
    QByteArrayList lines = run.err.split('\n');
    lines.removeAll(StandIns::noise);
    lines.removeAll(QByteArray());
    QCOMPARE(lines, QByteArrayList{says});
    QVERIFY(shots(root).isEmpty());
    if (arguments.isEmpty())
        return;
    // A run ends at once, with a notice that says why nothing was saved.
    const QList<StandIns::Call> calls = standIns.calls();
    // The single call is the notice: no alert is run when no screenshot was taken.
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.last().arguments.value(1), QByteArray("incomplete"));
    // The notice gives the reason without the words in front of it. The 7 is the length of "taken:
    // ", so "vistrel: no screenshot can be taken: cannot connect to the X display :999" leaves
    // "cannot connect to the X display :999".
    QCOMPARE(calls.last().arguments.value(2), "Saved 0 of 2 screenshots. The first one failed: " +
                                                  says.mid(says.indexOf("taken: ") + 7) +
                                                  "\nGo My Documents/snapshot View the results");
}

void TestRunOptions::waylandLeftBehind_data()
{
    QTest::addColumn<QString>("waylandDisplay"); // WAYLAND_DISPLAY, or nothing
    QTest::addColumn<QString>("sessionType");    // XDG_SESSION_TYPE, or nothing
    QTest::addColumn<bool>("deadSocket");        // its socket is there, with nothing listening

    QTest::newRow("WAYLAND_DISPLAY with no socket") << "wayland-gone" << QString() << false;
    QTest::newRow("WAYLAND_DISPLAY, a compositor that died") << "wayland-gone" << QString() << true;
    QTest::newRow("WAYLAND_DISPLAY in an X11 session") << "wayland-gone"
                                                       << "x11" << false;
    QTest::newRow("XDG_SESSION_TYPE=wayland alone") << QString() << "wayland" << false;
}

void TestRunOptions::waylandLeftBehind()
{
    // A Wayland display left in the environment of an X desktop: the
    // window's Qt finds no compositor there and goes on to X11, and so does
    // a run, which takes the X display's picture.
    QFETCH(QString, waylandDisplay);
    QFETCH(QString, sessionType);
    QFETCH(bool, deadSocket);
    DeviceFixture root;
    StandIns standIns(root.path());
    QProcessEnvironment env = environment(root, standIns);
    // Without QT_QPA_PLATFORM, Qt picks its platform from the other variables, which is the choice
    // under test. DISPLAY stays as environment() left it, since the X display has to be reachable.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("XDG_SESSION_TYPE"));
    if (!waylandDisplay.isEmpty())
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay);
    if (!sessionType.isEmpty())
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), sessionType);
    // Wayland looks for a display's socket by name in this folder. A new, empty one makes sure
    // that "wayland-gone" is missing and that no compositor of the desktop running the test is
    // found.
    QTemporaryDir wayland; // the Wayland sockets' runtime folder
    QVERIFY(wayland.isValid());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), wayland.path());
    if (deadSocket) {
        // Bound, never listened on: a connection is refused, as it is once
        // the compositor that made it has gone.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(wayland.filePath(waylandDisplay));
        // The comparison is strict to leave room for a zero byte after the path. The structure was
        // zeroed above, so that byte is already there after the copy.
        QVERIFY(size_t(path.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QVERIFY(bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
        // Closing the descriptor does not remove the socket's file, so the name stays behind with
        // nobody to answer.
        close(fd);
    }
    const ProgramRun run =
        runProgram({bin("vistrel"), "-n", "1", "-d", "0"}, env, 60000, root.path());
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.ours(), QByteArrayList());
    QCOMPARE(shots(root), QStringList{"snap6.png"});
    QVERIFY(QImage(root.file(phone + "snap6.png"), "PNG").convertToFormat(QImage::Format_RGB32) ==
            screen->expected());
}

// The option table is the reference and the page is searched for the roff markup of each entry. An
// option added to the table without being described in the page fails here, with its name as the
// message.
void TestRunOptions::manualPageMatchesHelp()
{
    // The page is read from the source tree, whose path is compiled in, so the test needs that
    // tree in place when it runs.
    const QString page =
        QString::fromUtf8(TempRoot::readFile(QStringLiteral(VISTREL_SOURCE_DIR "/data/vistrel.1")));
    QVERIFY(!page.isEmpty());
    // Every option, its short form and its value are described in the page.
    for (const CommandLine::Option &option : CommandLine::options()) {
        // A hyphen in the name is a minus sign to roff, as the dashes are.
        const QString name = QStringLiteral("\\-\\-") +
                             QString::fromLatin1(option.name).replace(u'-', QStringLiteral("\\-"));
        // Either form will do: the name at the start of a .B line, or set in bold within a line.
        QVERIFY2(page.contains(QStringLiteral(".B ") + name) ||
                     page.contains(QStringLiteral("\\fB") + name),
                 option.name);
        // The value must follow the name directly, in italics. An empty string in the table means
        // that the option takes no value, and a zero shortName or an empty alias is passed over in
        // the same way.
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
    // The line end belongs to the search, so that a longer word that merely begins with the
    // source's name does not count.
    for (const QString &source : SourceChoice::names())
        QVERIFY2(page.contains(QStringLiteral(".B ") + source + QLatin1Char('\n')),
                 qPrintable(source));
    QVERIFY(page.contains(QStringLiteral(".TH VISTREL 1")));
}

// The test needs no display of its own: this main makes a QCoreApplication, and QImage works
// without a GUI one. The moc file is included because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestRunOptions)
#include "tst_runoptions.moc"
