// The installed program: the tree cmake --install makes, the desktop stand-ins
// for the handset's programs, and the launcher on a fresh home folder.
#include "CommandLine.h"
#include "ProgramRun.h"
#include "TempRoot.h"
#include "Xvfb.h"
#include "ZConfig.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Writes an executable shell script that the tests put on PATH in place of a real program. A
// QVERIFY that fails here returns from this helper only: the calling test runs on, though it is
// already marked as failed.
void writeScript(const QString &path, const QByteArray &body)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("#!/bin/sh\n" + body);
    file.close();
    // Without the execute bits a search along PATH would pass the script over and the test would
    // run as if the program were missing.
    file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeOther);
}

// Links the system's `tools` into the folder `bin`.
void linkTools(const QString &bin, std::initializer_list<const char *> tools)
{
    // findExecutable looks along the test's own PATH, so the real tool is found before the program
    // under test is given its much shorter one. A tool the system lacks fails the test by its
    // name.
    for (const char *tool : tools) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(tool));
        QVERIFY2(!found.isEmpty(), tool);
        QVERIFY(QFile::link(found, bin + QLatin1Char('/') + QLatin1String(tool)));
    }
}

// RIFF stores its sizes with the lowest byte first, whatever the machine's own order: 28 becomes
// the bytes 1c 00 00 00.
QByteArray le32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A RIFF chunk, padded to an even size.
QByteArray chunk(const char *id, const QByteArray &data)
{
    // The size field counts the data alone, not the padding: "INFOx" is 5 bytes, so the field says
    // 5, one zero byte follows, and the chunk takes 4 + 4 + 5 + 1 = 14 bytes. A reader that steps
    // by the field alone would land one byte short of the next chunk. `id` must have four
    // characters.
    return QByteArray(id, 4) + le32(quint32(data.size())) + data +
           QByteArray(data.size() % 2, '\0');
}

// A "fmt " chunk of PCM at `rate` samples a second.
QByteArray pcmFormat(quint32 rate, quint16 channels, quint16 bits)
{
    // The 16 bytes hold the format code, channels, sample rate, bytes a second, bytes a frame and
    // bits a sample. 44100 Hz, 2 channels and 16 bits give 176400 bytes a second and 4 bytes a
    // frame. The sound's length follows from the bytes a second, so a rate of 0 makes that field 0
    // too.
    QByteArray data(16, Qt::Uninitialized);
    // The type is spelled out because it sets how many bytes are written: a plain 1 is an int and
    // would fill four bytes, two of them the channels' place.
    qToLittleEndian<quint16>(1, data.data());
    qToLittleEndian(channels, data.data() + 2);
    qToLittleEndian(rate, data.data() + 4);
    qToLittleEndian<quint32>(rate * channels * bits / 8, data.data() + 8);
    // The product is an int, so this field too needs its two-byte type named, or it would run over
    // the bits a sample.
    qToLittleEndian<quint16>(channels * bits / 8, data.data() + 12);
    qToLittleEndian(bits, data.data() + 14);
    return chunk("fmt ", data);
}

// Makes a whole WAV file of chunks already built and padded by chunk().
QByteArray wave(const QByteArray &chunks)
{
    // The outer size leaves out "RIFF" and itself but counts "WAVE", hence the 4: a format chunk
    // alone is 24 bytes, so the field says 28 and the file has 36 bytes.
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

// A sound server that accepts and never answers: a listening socket that
// nobody reads, at `path`. Gives its descriptor, or -1.
int stuckServer(const QString &path)
{
    // The kernel completes a client's connection to a listening socket by itself, up to the
    // backlog, so a client connects although accept is never called, and then waits for an answer.
    // The caller owns the descriptor and closes it.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // A path exactly as long as sun_path is refused too, since qstrcpy also writes the terminating
    // zero.
    if (size_t(name.size()) >= sizeof address.sun_path)
        return -1;
    qstrcpy(address.sun_path, name.constData());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // If socket() failed, this block is skipped and its -1 is what the function returns at the
    // end. After a failed bind or listen the descriptor is closed first, so that -1 leaves nothing
    // open.
    if (fd >= 0 && (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
                    ::listen(fd, 16) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Tests one installed tree: initTestCase fills `prefix` once and the tests after it read that
// tree, so none of them may change it. What a test writes goes to temporary folders of its own,
// and the programs run with an environment built for the case, so that the desktop and home of
// whoever runs the tests have no say in the outcome.
class TestInstall : public QObject
{
    Q_OBJECT
    QTemporaryDir prefix;
    // The folder of the installed shell scripts, alertprocess and showQ, and of the sound they are
    // tested with.
    QString share() const { return prefix.filePath(QStringLiteral("share/vistrel")); }

    // An environment whose PATH holds only `bin` and sh.
    QProcessEnvironment bare(const QString &bin) const
    {
        // Starts empty rather than from the system's environment, so no display, session bus or
        // runtime folder of the real desktop reaches the scripts. They still start, because their
        // interpreter is named by its full path.
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), bin);
        env.insert(QStringLiteral("HOME"), prefix.path());
        return env;
    }

private slots:
    void initTestCase();
    void installTree();
    void alertWithoutPlayer();
    void alertPlayers_data();
    void alertPlayers();
    void alertPlayerThatNeverEnds();
    void alertLimit_data();
    void alertLimit();
    void alertOnAStuckSoundServer();
    void noticeWithoutService_data();
    void noticeWithoutService();
    void launcherLeavesHomeAlone_data();
    void launcherLeavesHomeAlone();
    void launcherOnAFreshHome();
    void bashCompletion_data();
    void bashCompletion();
    void firstStartTakesTheDesktopsLanguage_data();
    void firstStartTakesTheDesktopsLanguage();
    void presetsBuildWithNinja();
    void deviceRootApartFromInstalledFiles();
    void packagePassesLintian();
    void runScriptSaysWhereItRuns();
};

// QtTest runs this before the first test and, if it fails, runs none of the others, so they may
// take the installed tree for granted.
void TestInstall::initTestCase()
{
    QProcess install;
    install.start(QStringLiteral("cmake"),
                  {"--install", QStringLiteral(VISTREL_BUILD_DIR), "--prefix", prefix.path()});
    // False also where cmake could not be started, so the exit code below is only looked at after
    // a real run.
    QVERIFY(install.waitForFinished(120000));
    QCOMPARE(install.exitCode(), 0);
}

// Checks that the files are there, that the programs and scripts can be executed, and that the
// sound and one icon have real contents. A file newly installed is not noticed until it is added
// to the list.
void TestInstall::installTree()
{
    const char *files[] = {"bin/vistrel",
                           "libexec/vistrel/vistrel",
                           "libexec/vistrel/vistrel-window.so",
                           "libexec/vistrel/vistrel-progress.so",
                           "libexec/vistrel/vistrel-bus-sources.so",
                           "libexec/vistrel/img/icon.png",
                           "libexec/vistrel/img/scanner.png",
                           "libexec/vistrel/img/lang.png",
                           "libexec/vistrel/img/exit.png",
                           "libexec/vistrel/res/FMMS_Personal_Folder_S.gif",
                           "libexec/vistrel/res/FMMS_Personal_File_S.gif",
                           "share/vistrel/alertprocess",
                           "share/vistrel/showQ",
                           "share/vistrel/vibrator.wav",
                           "share/vistrel/Dialog_Question_Mark.gif",
                           "share/vistrel/lng/espanol.lng",
                           "share/vistrel/lng/english.lng",
                           "share/vistrel/lng/russian.lng",
                           "share/vistrel/lng/chinese.lng",
                           "share/applications/org.vistrel.Vistrel.desktop",
                           "share/metainfo/org.vistrel.Vistrel.metainfo.xml",
                           "share/man/man1/vistrel.1.gz",
                           "share/bash-completion/completions/vistrel",
                           "share/doc/vistrel/copyright",
                           "share/doc/vistrel/changelog.gz",
                           "share/icons/hicolor/48x48/apps/org.vistrel.Vistrel.png",
                           "share/icons/hicolor/128x128/apps/org.vistrel.Vistrel.png"};
    for (const char *file : files)
        QVERIFY2(QFileInfo::exists(prefix.filePath(QString::fromLatin1(file))), file);
    // A script installed as plain data would pass the check above and still fail to start, so the
    // execute bit is checked apart.
    for (const char *program : {"bin/vistrel", "libexec/vistrel/vistrel",
                                "share/vistrel/alertprocess", "share/vistrel/showQ"})
        QVERIFY2(QFileInfo(prefix.filePath(QString::fromLatin1(program))).isExecutable(), program);
    QFile sound(share() + QStringLiteral("/vibrator.wav"));
    QVERIFY(sound.open(QIODevice::ReadOnly));
    const QByteArray wav = sound.readAll();
    // A WAV file has "RIFF" at byte 0 and "WAVE" at byte 8, after the size. The least length
    // refuses a file that is little more than a header.
    QVERIFY(wav.startsWith("RIFF") && wav.mid(8, 4) == "WAVE" && wav.size() > 1000);
    // The picture is decoded, not only found: a file that is no readable image gives a size of 0x0
    // and fails.
    QCOMPARE(QImage(prefix.filePath(
                        QStringLiteral("share/icons/hicolor/128x128/apps/org.vistrel.Vistrel.png")))
                 .size(),
             QSize(128, 128));
}

// With an empty folder as PATH the script finds no player at all. It must still end with status 0,
// since a missing sound is no failure for the program that called it.
void TestInstall::alertWithoutPlayer()
{
    QTemporaryDir empty;
    const ProgramRun result =
        runProgram(QStringList{share() + QStringLiteral("/alertprocess"), "-playvol", "4",
                               "-playfile", share() + "/vibrator.wav"},
                   bare(empty.path()));
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.ms < 5000, qPrintable(QString::number(result.ms))); // no hang
}

// The first row has all three players on PATH and each later row drops the preferred one, which
// pins the order of choice. `volume` is the first argument the player should get. PipeWire and
// PulseAudio get the same loudness in their own units: PulseAudio's full volume is 65536, and
// 37449 / 65536 is 0.571. aplay takes no volume, so its row holds the quiet flag.
void TestInstall::alertPlayers_data()
{
    QTest::addColumn<QStringList>("players"); // the fakes on PATH
    QTest::addColumn<QString>("used");
    QTest::addColumn<QString>("volume");
    QTest::newRow("PipeWire first") << QStringList{"pw-play", "paplay", "aplay"} << "pw-play"
                                    << "--volume=0.57";
    QTest::newRow("PulseAudio") << QStringList{"paplay", "aplay"} << "paplay"
                                << "--volume=37449";
    QTest::newRow("ALSA") << QStringList{"aplay"} << "aplay"
                          << "-q";
}

// Neither timeout nor od is on this PATH, so the test also shows that the script still plays the
// sound when it finds neither of them there.
void TestInstall::alertPlayers()
{
    QFETCH(QStringList, players);
    QFETCH(QString, used);
    QFETCH(QString, volume);
    QTemporaryDir bin;
    // The fake writes its arguments one to a line into a file beside itself, as $0 is the path it
    // was started by. The file's existence tells that the player ran, its contents how. Only what
    // the shell has built in is used, since PATH offers nothing else.
    for (const QString &player : players)
        writeScript(bin.filePath(player), "for a in \"$@\"; do echo \"$a\"; done > \"$0.args\"\n");
    const QString wav = share() + QStringLiteral("/vibrator.wav");
    const ProgramRun result = runProgram(
        QStringList{share() + QStringLiteral("/alertprocess"), "-playvol", "4", "-playfile", wav},
        bare(bin.path()));
    QCOMPARE(result.exitCode, 0);
    // Exactly one player may have run: the chosen one left its file and the others must not have.
    for (const QString &player : players)
        QCOMPARE(QFileInfo::exists(bin.filePath(player + ".args")), player == used);
    QFile args(bin.filePath(used + ".args"));
    QVERIFY(args.open(QIODevice::ReadOnly));
    // The "--" ends the options, so a sound file whose name begins with a dash is still taken as a
    // file.
    QCOMPARE(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts),
             (QStringList{volume, "--", wav}));
}

void TestInstall::alertPlayerThatNeverEnds()
{
    // A sound server that accepts and never answers: the player never ends.
    QTemporaryDir bin;
    // With exec, sleep takes the place of the shell, so ending the player's process ends the sleep
    // as well. Otherwise the sleep could outlive the shell and go on for its 1000 s.
    writeScript(bin.filePath(QStringLiteral("pw-play")), "exec sleep 1000\n");
    linkTools(bin.path(), {"timeout", "sleep", "od"});
    const ProgramRun result =
        runProgram(QStringList{share() + QStringLiteral("/alertprocess"), "-playvol", "4",
                               "-playfile", share() + "/vibrator.wav"},
                   bare(bin.path()));
    QCOMPARE(result.exitCode, 0);
    // Ended within the half minute that a run gives it.
    QVERIFY2(result.ms < 30000, qPrintable(QString::number(result.ms)));
}

// The limit is the data's size divided by the bytes a second, rounded up to a millisecond, plus 2
// s, and 25 s wherever that cannot be worked out or comes to more.
void TestInstall::alertLimit_data()
{
    QTest::addColumn<QByteArray>("sound"); // the WAV file, or empty for the chime installed
    QTest::addColumn<QString>("limit");    // what timeout is given: the length and 2 s
    // 8000 bytes are one second in this format. Samples of 8 bits are unsigned, so 0x80 is the
    // middle value, silence.
    const QByteArray second(8000, '\x80'); // 8-bit mono at 8000 Hz
    // 2.240 less the margin means a chime of 0.24 s: a new sound file of another length needs
    // another figure here.
    QTest::newRow("the chime installed") << QByteArray() << "2.240";
    // 264600 bytes at 176400 a second are 1.5 s, and 2 s more make 3.500.
    QTest::newRow("CD quality, 1.5 s")
        << wave(pcmFormat(44100, 2, 16) + chunk("data", QByteArray(264600, 0))) << "3.500";
    // 8001 bytes at 8000 a second are 1000.125 ms, which rounds up to 1001 and gives 3.001. The
    // size is odd, so a padding byte follows, which must not count as sound.
    QTest::newRow("a part of a millisecond, rounded up")
        << wave(pcmFormat(8000, 1, 8) + chunk("data", second + 'x')) << "3.001";
    // Other chunks, of an odd size too, before and between the two.
    QTest::newRow("with tags") << wave(chunk("LIST", "INFOx") + pcmFormat(8000, 1, 8) +
                                       chunk("fact", "abc") + chunk("data", second.left(4000)))
                               << "2.500";
    // Where the length is not known, or is longer, the player gets 25 s.
    QTest::newRow("a minute") << wave(pcmFormat(8000, 1, 8) + chunk("data", second.repeated(60)))
                              << "25.000";
    // Without data there is no size to divide, and in the row below, without a format, no rate to
    // divide by.
    QTest::newRow("no data chunk") << wave(pcmFormat(8000, 1, 8)) << "25.000";
    QTest::newRow("no format chunk") << wave(chunk("data", second)) << "25.000";
    // The length would need a division by zero, which in shell arithmetic is an error that could
    // end the script before it plays anything.
    QTest::newRow("a byte rate of 0")
        << wave(pcmFormat(0, 1, 8) + chunk("data", second)) << "25.000";
    // The chunk claims 1 GiB while the file ends right after its header, so the search for the
    // data chunk has to stop at the end of the file.
    QTest::newRow("a chunk's size past the end")
        << wave(pcmFormat(8000, 1, 8) + "LIST" + le32(1u << 30)) << "25.000";
    QTest::newRow("no WAV file") << QByteArray("OggS\0\2 not a wave file at all") << "25.000";
}

// Checks the limit without waiting for it: the timeout found here only writes down its arguments
// and never starts the player, so the row with a minute of sound takes no longer than the others.
void TestInstall::alertLimit()
{
    QFETCH(QByteArray, sound);
    QFETCH(QString, limit);
    QTemporaryDir bin;
    writeScript(bin.filePath(QStringLiteral("timeout")),
                "for a in \"$@\"; do echo \"$a\"; done > \"$0.args\"\n");
    // Does nothing, but has to be on PATH for the script to choose it.
    writeScript(bin.filePath(QStringLiteral("pw-play")), "exit 0\n");
    // The real od, which prints a file's bytes as text that a shell script can compute with.
    linkTools(bin.path(), {"od"});
    QString wav = share() + QStringLiteral("/vibrator.wav");
    // An empty `sound` leaves the installed chime as the file to play.
    if (!sound.isEmpty()) {
        wav = bin.filePath(QStringLiteral("sound.wav"));
        TempRoot::writeFile(wav, sound);
    }
    const ProgramRun result = runProgram(
        QStringList{share() + QStringLiteral("/alertprocess"), "-playvol", "4", "-playfile", wav},
        bare(bin.path()));
    QCOMPARE(result.exitCode, 0);
    // The whole command line is compared. The signal is KILL, which a player that hangs cannot
    // ignore or put off, and the limit stands before the command it applies to.
    QCOMPARE(QString::fromUtf8(TempRoot::readFile(bin.filePath(QStringLiteral("timeout.args"))))
                 .split('\n', Qt::SkipEmptyParts),
             (QStringList{"-s", "KILL", limit, "pw-play", "--volume=0.57", "--", wav}));
}

// The same hang as in alertPlayerThatNeverEnds, but with the real pw-play and a socket that is
// never served. The player is first run alone to show that it does hang there, then through the
// script, which has to end it.
void TestInstall::alertOnAStuckSoundServer()
{
    QTemporaryDir runtime, bin;
    // PipeWire's clients look for a socket of this name in XDG_RUNTIME_DIR, which is set below to
    // this folder.
    const int server = stuckServer(runtime.filePath(QStringLiteral("pipewire-0")));
    QVERIFY(server >= 0);
    // Each QVERIFY and QCOMPARE below may return early, and the descriptor is closed on those
    // paths too.
    const auto closing = qScopeGuard([server] { ::close(server); });
    linkTools(bin.path(), {"pw-play", "timeout", "od"});
    QProcessEnvironment env = bare(bin.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // 0.2 s of silence.
    const QString wav = bin.filePath(QStringLiteral("short.wav"));
    // 8000 samples of 2 bytes are 16000 bytes a second, so 3200 bytes last 0.2 s and the limit
    // comes to 2.2 s.
    TempRoot::writeFile(wav, wave(pcmFormat(8000, 1, 16) + chunk("data", QByteArray(3200, 0))));

    // The real player, once it has connected, waits for good.
    QProcess player;
    player.setProcessEnvironment(env);
    player.start(bin.filePath(QStringLiteral("pw-play")), {wav});
    pollfd connected{server, POLLIN, 0};
    // A listening socket becomes readable when a connection waits to be accepted, so this returns
    // 1 as soon as the player has connected, and 0 if it has not within 20 s.
    QCOMPARE(::poll(&connected, 1, 20000), 1);
    // Still running 2 s after it connected, ten times the sound's length. A player that gave up at
    // once would make the timing check below pass without proving anything.
    QVERIFY(!player.waitForFinished(2000));
    // The process is ended and waited for, so that it is gone before the script starts a player of
    // its own.
    player.kill();
    player.waitForFinished();

    const ProgramRun result = runProgram(
        QStringList{share() + QStringLiteral("/alertprocess"), "-playvol", "4", "-playfile", wav},
        env);
    QCOMPARE(result.exitCode, 0);
    // Ended after the sound's length and the margin (2.2 s), not after the
    // 25 s that a sound of unknown length gets.
    QVERIFY2(result.ms < 15000, qPrintable(QString::number(result.ms)));
}

// Together with the bound of 6 s in the test, the last two rows fence in how long showQ may wait:
// an answer after 2 s must still count, while a notify-send that takes 30 s must be given up in
// time.
void TestInstall::noticeWithoutService_data()
{
    QTest::addColumn<QByteArray>("notifySend"); // a fake, or empty for none
    QTest::addColumn<bool>("printed");          // the notice went to standard error
    QTest::newRow("no notify-send") << QByteArray() << true;
    QTest::newRow("no service answers") << QByteArray("exit 1\n") << true;
    QTest::newRow("a service that hangs") << QByteArray("sleep 30\n") << true;
    // A service the bus starts on demand takes a moment to answer.
    QTest::newRow("a service started on demand") << QByteArray("sleep 2\n") << false;
}

void TestInstall::noticeWithoutService()
{
    QFETCH(QByteArray, notifySend);
    QFETCH(bool, printed);
    QTemporaryDir bin;
    // Without a fake, PATH stays an empty folder, so the script has to manage without notify-send,
    // timeout and sleep.
    if (!notifySend.isEmpty()) {
        writeScript(bin.filePath(QStringLiteral("notify-send")), notifySend);
        QVERIFY(QFile::link(QStandardPaths::findExecutable(QStringLiteral("timeout")),
                            bin.filePath(QStringLiteral("timeout"))));
        // The fakes call sleep by name. Were it missing they would fail at once, and the hanging
        // service would look like one that does not answer.
        QVERIFY(QFile::link(QStandardPaths::findExecutable(QStringLiteral("sleep")),
                            bin.filePath(QStringLiteral("sleep"))));
    }
    // The text is passed on as it stands, odd spacing and line break included, and has to come out
    // the same on standard error.
    const QString text = QStringLiteral(
        "The interception of a total of2exaggerate\nGo My Documents/snapshot View the results");
    const ProgramRun result = runProgram(
        QStringList{share() + QStringLiteral("/showQ"), "Screenshots", "complete", text, "2"},
        bare(bin.path()));
    QCOMPARE(result.exitCode, 0);
    // Where the notice was delivered, standard error must stay empty, so that it is not shown
    // twice.
    QCOMPARE(QString::fromUtf8(result.err),
             printed ? QStringLiteral("Screenshots complete: ") + text + "\n" : QString());
    QVERIFY2(result.ms < 6000, qPrintable(QString::number(result.ms))); // never a long block
}

// The rows end with 0 for information, 1 for a --stop with nothing to stop, and 2 where no device
// root can be had.
void TestInstall::launcherLeavesHomeAlone_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment"); // NAME=VALUE to set, or NAME to unset
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says"); // on standard error; empty when nothing
    QTest::newRow("--help") << QStringList{"--help"} << QStringList() << 0 << QString();
    QTest::newRow("-h") << QStringList{"-h"} << QStringList() << 0 << QString();
    QTest::newRow("--version") << QStringList{"--version"} << QStringList() << 0 << QString();
    QTest::newRow("--stop before any run")
        << QStringList{"--stop"} << QStringList() << 1
        << "vistrel: no run in progress: Vistrel has not run yet for this user";
    // A folder named in VISTREL_ROOT has to exist already: a mistyped path is reported, not made.
    QTest::newRow("a device root of the user's own that is not there")
        << QStringList{"--shots", "1"} << QStringList{"VISTREL_ROOT=/no/such/folder"} << 2
        << "vistrel: VISTREL_ROOT=/no/such/folder is not an existing folder";
    // The entry has no "=", so HOME is unset. The test itself unsets XDG_DATA_HOME for every row,
    // which leaves neither.
    QTest::newRow("neither HOME nor XDG_DATA_HOME")
        << QStringList{"--shots", "1"} << QStringList{"HOME"} << 2
        << "vistrel: neither HOME nor XDG_DATA_HOME is set, so there is no folder for Vistrel's "
           "files; set one of them, or VISTREL_ROOT";
}

void TestInstall::launcherLeavesHomeAlone()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(int, status);
    QFETCH(QString, says);
    // The launcher makes the device root for a run or the window only.
    QTemporaryDir home;
    // The system's environment is the base here, so the variables that decide where the device
    // root goes are cleared first. The row's own settings come last and may override HOME.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.remove(QStringLiteral("VISTREL_ROOT"));
    env.insert(QStringLiteral("HOME"), home.path());
    for (const QString &setting : environment) {
        // Splits at the first "=" only, so a value may hold further ones: "A=b=c" sets A to "b=c".
        if (setting.contains(QLatin1Char('=')))
            env.insert(setting.section(QLatin1Char('='), 0, 0),
                       setting.section(QLatin1Char('='), 1));
        else
            env.remove(setting);
    }
    const ProgramRun run =
        runProgram(QStringList{prefix.filePath(QStringLiteral("bin/vistrel"))} + arguments, env);
    QCOMPARE(run.exitCode, status);
    // All of standard error is compared, so an extra warning fails the row as much as a wrong
    // message does.
    QCOMPARE(QString::fromLocal8Bit(run.err), says.isEmpty() ? QString() : says + '\n');
    QVERIFY(QDir(home.path()).isEmpty());
}

// The rows rank the variables as gettext does: LANGUAGE, then LC_ALL, then LC_MESSAGES, then LANG.
void TestInstall::firstStartTakesTheDesktopsLanguage_data()
{
    QTest::addColumn<QStringList>("locale"); // NAME=VALUE
    QTest::addColumn<QString>("pack");       // stored at the first start; empty for none
    QTest::newRow("English desktop") << QStringList{"LANG=en_GB.UTF-8"} << "english.lng";
    QTest::newRow("Russian messages, English rest")
        << QStringList{"LANG=en_US.UTF-8", "LC_MESSAGES=ru_RU.UTF-8"} << "russian.lng";
    QTest::newRow("LC_ALL over the rest")
        << QStringList{"LANG=ru_RU.UTF-8", "LC_ALL=zh_CN.UTF-8"} << "chinese.lng";
    // LANGUAGE is a list in order of preference. No pack is shipped for fr, so es, the second,
    // decides, although English stands in LANG and later in the list.
    QTest::newRow("LANGUAGE's first that is shipped")
        << QStringList{"LANG=en_US.UTF-8", "LANGUAGE=fr:es:en"} << "espanol.lng";
    // No shipped pack for it: the store's default, Spanish, stays.
    QTest::newRow("French desktop") << QStringList{"LANG=fr_FR.UTF-8"} << QString();
    QTest::newRow("C locale") << QStringList{"LANG=C.UTF-8"} << QString();
}

void TestInstall::firstStartTakesTheDesktopsLanguage()
{
    QFETCH(QStringList, locale);
    QFETCH(QString, pack);
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The locale variables are cleared so that the row's alone count, and the display and bus
    // variables so that neither run can open a window on the real desktop.
    for (const char *name : {"XDG_DATA_HOME", "VISTREL_ROOT", "LANGUAGE", "LC_ALL", "LC_MESSAGES",
                             "LANG", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("HOME"), home.path());
    for (const QString &setting : locale)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    const QString launcher = prefix.filePath(QStringLiteral("bin/vistrel"));
    const QString store = home.filePath(
        QStringLiteral(".local/share/org.vistrel.Vistrel/device/mmc/mmca1/.system/QTDownLoad/"
                       "Vistrel/ss.cfg"));
    // A run without a display ends at once; the device root is made all the same.
    runProgram({launcher, "-n", "1", "-q"}, env);
    // Opens the store anew at each call, so that the second comparison sees what the second start
    // left in the file and not values read before it.
    const auto language = [&] {
        return ZConfig(store, false).readEntry(QStringLiteral("IDIOMA"), QStringLiteral("LEER"));
    };
    QCOMPARE(language(), pack);
    // Later starts never change it, whatever the desktop's language is then.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
    // LC_ALL outranks what most rows set, and a Russian pack is shipped, so a start that chose the
    // language again would show here. That includes the rows where no pack was stored the first
    // time.
    runProgram({launcher, "-n", "1", "-q"}, env);
    QCOMPARE(language(), pack);
}

// `typed` is the line up to the cursor: a space at its end means that a new word begins, none that
// the last word is being completed.
void TestInstall::bashCompletion_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("offered");
    QStringList every;
    // The expected list comes from the program's own table of options, so an option added there
    // but not to the completion script fails the first row.
    for (const CommandLine::Option &option : CommandLine::options()) {
        if (option.shortName)
            every << QStringLiteral("-%1").arg(option.shortName);
        every << QStringLiteral("--") + QLatin1String(option.name);
        // Options without an alias have an empty string here. The pointer is read unchecked, so it
        // must not be null.
        if (*option.alias)
            every << QStringLiteral("--") + QLatin1String(option.alias);
    }
    QTest::newRow("every option") << "vistrel -" << every;
    // Written out by hand, unlike the row above: a new option that begins with --s has to be added
    // here.
    QTest::newRow("--s") << "vistrel --s" << QStringList{"--shots", "--skip-unchanged", "--stop"};
    QTest::newRow("a number") << "vistrel -n " << QStringList();
    QTest::newRow("a time") << "vistrel -n 3 --delay " << QStringList();
    // Folders, and - for standard output; not files.
    QTest::newRow("a folder") << "vistrel -n 1 -o " << QStringList{"shots", "-"};
    // Short options may be joined: q takes no value, so o is the last one and the next word is its
    // folder.
    QTest::newRow("a folder after flags") << "vistrel -n 1 -qo " << QStringList{"shots", "-"};
    // The formats by name.
    QTest::newRow("a type") << "vistrel -n 1 -t " << QStringList{"png", "jpeg", "webp"};
    QTest::newRow("a type begun") << "vistrel -n 1 -qt w" << QStringList{"webp"};
    QTest::newRow("a type, long") << "vistrel -n 1 --type j" << QStringList{"jpeg"};
    // -n takes "qo" as its number: no folder follows.
    QTest::newRow("a value that looks like flags") << "vistrel -nqo " << QStringList();
}

// Calls the completion function the way bash does when Tab is pressed, but without a terminal.
void TestInstall::bashCompletion()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, offered);
    QTemporaryDir work;
    // The folder and the file begin alike, so a completion that offered files as well would show
    // up in the folder rows.
    QVERIFY(QDir(work.path()).mkdir(QStringLiteral("shots")));
    TempRoot::writeFile(work.filePath(QStringLiteral("shot.png")), "x");
    // After bash -c, $0 is the completion file and $1 the typed line. For "vistrel -n 1 -o " read
    // gives four words and drops the space at the end, so an empty fifth is added. COMP_CWORD is
    // then 4, the current word is empty and the one before it is -o.
    const QString script = QStringLiteral(
        "source /usr/share/bash-completion/bash_completion\n"
        "source \"$0\"\n"
        "COMP_LINE=\"$1\"; COMP_POINT=${#COMP_LINE}\n"
        "read -ra COMP_WORDS <<< \"$1\"\n"
        "[[ $1 == *' ' ]] && COMP_WORDS+=('')\n"
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        "_vistrel vistrel \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    // Runs in `work`, since folders are offered from the current one.
    const ProgramRun run = runProgram(
        {"bash", "-c", script,
         prefix.filePath(QStringLiteral("share/bash-completion/completions/vistrel")), typed},
        QProcessEnvironment::systemEnvironment(), 20000, work.path());
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // With nothing to offer, printf still prints one empty line, and skipping the empty parts
    // turns that into an empty list.
    QStringList got = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Both lists are sorted, so the order of the offers is not checked.
    got.sort();
    offered.sort();
    QCOMPARE(got, offered);
}

// Starts the launcher twice on the same home folder: the first start has to make the device root,
// the second has to keep what was changed in between and make again what was removed.
void TestInstall::launcherOnAFreshHome()
{
    Xvfb screen(QSize(240, 320));
    QVERIFY2(screen.isRunning(), qPrintable(screen.whyNot()));
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.remove(QStringLiteral("VISTREL_ROOT"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("DISPLAY"), screen.display());
    // Makes Qt use the virtual X display even where the tests run inside a Wayland session.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Apart from where an install to ~/.local puts the program's own files.
    const QString root = home.filePath(QStringLiteral(".local/share/org.vistrel.Vistrel/device"));
    const QString packs = root + QStringLiteral("/mmc/mmca1/.system/QTDownLoad/Vistrel/lng");
    const QString snapshots = root + QStringLiteral("/ezxlocal/download/mystuff/snapshot");

    // Starts the installed launcher, waits for the screen and quits from the menu.
    const auto startAndQuit = [&] {
        QProcess vistrel;
        vistrel.setProcessEnvironment(env);
        vistrel.start(prefix.filePath(QStringLiteral("bin/vistrel")), {});
        // The first xdotool call waits until the window can be seen and has the focus, and only
        // then does the second send the keys. Keys sent earlier would reach no window, and the
        // program would not end.
        for (const QStringList &args :
             {QStringList{"search", "--sync", "--onlyvisible", "--name", "^Vistrel$", "windowfocus",
                          "--sync"},
              QStringList{"key", "--delay", "250", "F1", "Up", "Return"}}) {
            QTest::qWait(300);
            QProcess tool;
            tool.setProcessEnvironment(env);
            tool.start(QStringLiteral("xdotool"), args);
            QVERIFY(tool.waitForFinished(30000));
        }
        QVERIFY(vistrel.waitForFinished(30000));
        QVERIFY2(vistrel.exitCode() == 0, vistrel.readAllStandardError().constData());
    };

    startAndQuit();
    if (QTest::currentTestFailed())
        return;
    // The four packs are the ones that installTree finds in the installed tree.
    QCOMPARE(QDir(packs).entryList({"*.lng"}, QDir::Files).size(), 4);
    QVERIFY(QFileInfo(root + "/usr/SYSqtapp/phone/alertprocess").isExecutable());
    QVERIFY(QFileInfo(root + "/bin/showQ").isExecutable());
    QVERIFY(QFileInfo::exists(root + "/vibsound/vibrator.wav"));
    QVERIFY(QFileInfo(snapshots).isSymLink());
    // The snapshots folder of the device root is a link to a folder outside it, so pictures taken
    // in the handset's place appear in the user's own folders. The target has to lie below the
    // temporary home.
    const QString pictures = QFileInfo(snapshots).symLinkTarget();
    QVERIFY2(pictures.endsWith(QStringLiteral("/Vistrel")), qPrintable(pictures));
    QVERIFY(pictures.startsWith(home.path()));
    QVERIFY(QFileInfo(pictures).isDir());

    // What the user changed survives the next start.
    QFile mine(packs + QStringLiteral("/mine.lng"));
    // A pack that is not among the installed ones: a start that replaced the whole folder would
    // lose it.
    QVERIFY(mine.open(QIODevice::WriteOnly));
    mine.write("[Info]\nLNG = Mine\n");
    mine.close();
    QFile english(packs + QStringLiteral("/english.lng"));
    // Append keeps the shipped text and adds a line at the end, so a start that copied the pack
    // again would wipe that line out.
    QVERIFY(english.open(QIODevice::Append));
    english.write("# edited by hand\n");
    english.close();
    const QString store = root + QStringLiteral("/mmc/mmca1/.system/QTDownLoad/Vistrel/ss.cfg");
    QFile settings(store);
    // Replaces the whole store by a single entry, which the next start must not put back to a
    // default.
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[CONFIGURACION]\nTOMA = 41\n");
    settings.close();
    // The user removes the pictures folder the snapshots lead to.
    QVERIFY(QDir(pictures).removeRecursively());

    startAndQuit();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QFileInfo::exists(packs + QStringLiteral("/mine.lng")));
    QVERIFY(english.open(QIODevice::ReadOnly));
    QVERIFY(english.readAll().endsWith("# edited by hand\n"));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QVERIFY(settings.readAll().contains("TOMA = 41"));
    // The link now led nowhere. The start has to keep it and make the folder it names again, not
    // choose another place.
    QCOMPARE(QFileInfo(snapshots).symLinkTarget(), pictures);
    QVERIFY(QFileInfo(pictures).isDir()); // made again
}

// Uses an install of its own, since this case depends on the program's files and the device root
// lying below the same .local/share.
void TestInstall::deviceRootApartFromInstalledFiles()
{
    // Installed to ~/.local, where the program's own files go to
    // ~/.local/share/vistrel/; an earlier version's device root there moves.
    QTemporaryDir home;
    QProcess install;
    install.start(QStringLiteral("cmake"), {"--install", VISTREL_BUILD_DIR, "--prefix",
                                            home.filePath(QStringLiteral(".local"))});
    QVERIFY(install.waitForFinished(120000));
    QCOMPARE(install.exitCode(), 0);
    const QString share = home.filePath(QStringLiteral(".local/share"));
    QVERIFY(QDir().mkpath(share + QStringLiteral("/vistrel/device/ezxlocal")));
    TempRoot::writeFile(share + QStringLiteral("/vistrel/device/ezxlocal/.snapdat"), "kept");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.remove(QStringLiteral("VISTREL_ROOT"));
    env.insert(QStringLiteral("HOME"), home.path());
    // --stop looks for runs in the device root, wherever it is now.
    const ProgramRun stop =
        runProgram({home.filePath(QStringLiteral(".local/bin/vistrel")), "--stop"}, env);
    // Status 1 and a message that names the new folder show that the launcher found a device root
    // there, unlike in launcherLeavesHomeAlone, where --stop says that Vistrel has not run yet.
    QCOMPARE(stop.exitCode, 1);
    QVERIFY2(stop.err.contains("no run in progress for " +
                               QFile::encodeName(share + "/org.vistrel.Vistrel/device")),
             stop.err.constData());
    // Moved and not copied: the old folder is gone, and the file in it is found in the new place
    // with its contents.
    QVERIFY(!QFileInfo::exists(share + QStringLiteral("/vistrel/device")));
    QCOMPARE(
        TempRoot::readFile(share + QStringLiteral("/org.vistrel.Vistrel/device/ezxlocal/.snapdat")),
        QByteArray("kept"));
}

// Builds the Debian package from the build folder and has lintian judge it. It needs cpack,
// lintian and dpkg-deb on the system.
void TestInstall::packagePassesLintian()
{
    QTemporaryDir out;
    QProcess cpack;
    cpack.start(
        QStringLiteral("cpack"),
        {"-G", "DEB", "--config", VISTREL_BUILD_DIR "/CPackConfig.cmake", "-B", out.path()});
    QVERIFY(cpack.waitForFinished(300000));
    QVERIFY2(cpack.exitCode() == 0, cpack.readAllStandardError().constData());
    // The name holds version and architecture, so a new version number has to be changed here too,
    // and the test passes on amd64 only.
    const QString deb = out.filePath(QStringLiteral("vistrel_0.2_amd64.deb"));
    QVERIFY(QFileInfo::exists(deb));
    QProcess lintian;
    // Lintian leaves out its pedantic remarks, the lines with "P:", unless asked for them.
    lintian.start(QStringLiteral("lintian"), {"--pedantic", deb});
    QVERIFY(lintian.waitForFinished(300000));
    QList<QByteArray> complaints;
    for (const QByteArray &line : lintian.readAllStandardOutput().split('\n')) {
        // The verdict rests on the lines printed: errors, warnings and pedantic remarks count,
        // other kinds of lines do not.
        if (line.startsWith("E:") || line.startsWith("W:") || line.startsWith("P:"))
            complaints << line;
    }
    QVERIFY2(complaints.isEmpty(), complaints.join('\n').constData());
    // Versioned library dependencies, as dpkg-shlibdeps finds them.
    QProcess fields;
    fields.start(QStringLiteral("dpkg-deb"), {"-f", deb, "Depends"});
    QVERIFY(fields.waitForFinished(20000));
    const QByteArray depends = fields.readAllStandardOutput();
    // The opening bracket and ">=" belong to what is searched for, so a dependency on the bare
    // library name, without a least version, fails.
    for (const char *library : {"libqt6core6 (>= ", "libwayland-client0 (>= ", "libxcb-shm0 (>= "})
        QVERIFY2(depends.contains(library), depends.constData());
}

void TestInstall::presetsBuildWithNinja()
{
    // The README's own build line configures with the presets alone; the
    // scripts then find the generator they use themselves.
    QTemporaryDir build;
    QProcess cmake;
    // Only configures, and does not build. The -B puts the build tree into the temporary folder in
    // place of the one the preset may name.
    cmake.start(QStringLiteral("cmake"), {"-S", VISTREL_SOURCE_DIR, "--preset", "default", "-B",
                                          build.path(), "-DVISTREL_TESTS=OFF"});
    QVERIFY(cmake.waitForFinished(120000));
    QVERIFY2(cmake.exitCode() == 0, cmake.readAllStandardError().constData());
    QFile cache(build.filePath(QStringLiteral("CMakeCache.txt")));
    QVERIFY(cache.open(QIODevice::ReadOnly));
    // The line break at the end makes the name exact: "Ninja Multi-Config" would not match.
    QVERIFY(cache.readAll().contains("CMAKE_GENERATOR:INTERNAL=Ninja\n"));
}

void TestInstall::runScriptSaysWhereItRuns()
{
    // Without a display, scripts/run starts a virtual one that nobody sees:
    // it says so, where the screenshots go and how to end it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With either variable left, the script could use the real display and the words looked for
    // below would not be printed.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(QStringLiteral("bash"),
              {QStringLiteral(VISTREL_SOURCE_DIR "/scripts/run"), QStringLiteral("--version")});
    QVERIFY(run.waitForFinished(300000));
    const QByteArray said = run.readAllStandardOutput();
    // Standard error is read only when the check fails, to show it together with what was already
    // read from standard output.
    QVERIFY2(run.exitCode() == 0, (said + run.readAllStandardError()).constData());
    // The last of these is the program's answer to --version, so the script has not only spoken
    // but run the program too.
    for (const char *words : {"virtual X display, :", "which no screen shows", "End it with Ctrl-C",
                              "Screenshots go to ", "vistrel 0.2"})
        QVERIFY2(said.contains(words), said.constData());
}

// Without a GUI application the test itself needs no display: the programs that need one are given
// it by the test that starts them.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
