// The command line as the parser reads it, in the process: the spellings it
// takes, the values they give and the words that say why one is refused.
#include "CommandLine.h"

#include <QtTest>

using Action = CommandLine::Action;

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void taken_data();
    void taken();
    void parts_data();
    void parts();
    void encoding_data();
    void encoding();
    void refused_data();
    void refused();
};

void TestCommandLine::taken_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("shots");
    QTest::addColumn<qint64>("intervalMs");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<QString>("output");

    const int run = int(Action::Run);
    const QString none;
    QTest::newRow("long, value apart")
        << QStringList{"--shots", "3"} << run << 3 << 5000ll << false << none;
    QTest::newRow("long, value attached")
        << QStringList{"--shots=3", "--interval=0.25"} << run << 3 << 250ll << false << none;
    QTest::newRow("--delay") << QStringList{"--delay", "2", "-n", "1"} << run << 1 << 2000ll
                             << false << none;
    QTest::newRow("short, value apart")
        << QStringList{"-n", "2", "-d", "0.5", "-q"} << run << 2 << 500ll << true << none;
    // As getopt takes them, and scrot and maim with it.
    QTest::newRow("short, value attached")
        << QStringList{"-n2", "-d0.5"} << run << 2 << 500ll << false << none;
    QTest::newRow("bundled, value apart")
        << QStringList{"-qn", "4"} << run << 4 << 5000ll << true << none;
    QTest::newRow("bundled, value attached")
        << QStringList{"-qn4", "-d0"} << run << 4 << 0ll << true << none;
    QTest::newRow("standard output attached")
        << QStringList{"-n1", "-o-"} << run << 1 << 5000ll << false << "-";
    QTest::newRow("standard output apart")
        << QStringList{"-n", "1", "-o", "-"} << run << 1 << 5000ll << false << "-";
    // The next argument is the value whole, dash or not.
    QTest::newRow("a folder that starts with a dash")
        << QStringList{"-n", "1", "-o", "-q"} << run << 1 << 5000ll << false << "-q";
    // A word after one dash that names an option is that option, as before.
    QTest::newRow("a long name after one dash")
        << QStringList{"-shots", "2", "-output", "out"} << run << 2 << 5000ll << false << "out";
    QTest::newRow("a short name with =")
        << QStringList{"-n=2"} << run << 2 << 5000ll << false << none;
    // Qt's options, with their values, are left to Qt.
    QTest::newRow("Qt's options") << QStringList{"-platform", "offscreen", "-n1", "--display=:0",
                                                 "-reverse",  "-name",     "n"}
                                  << run << 1 << 5000ll << false << none;
    QTest::newRow("no option") << QStringList{} << int(Action::Window) << 0 << 5000ll << false
                               << none;
    QTest::newRow("help, bundled")
        << QStringList{"-hv"} << int(Action::Help) << 0 << 5000ll << false << none;
    QTest::newRow("--stop") << QStringList{"--stop"} << int(Action::Stop) << 0 << 5000ll << false
                            << none;
    QTest::newRow("--list-monitors") << QStringList{"--list-monitors"} << int(Action::ListMonitors)
                                     << 0 << 5000ll << false << none;
}

void TestCommandLine::taken()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(int, shots);
    QFETCH(qint64, intervalMs);
    QFETCH(bool, quiet);
    QFETCH(QString, output);

    const CommandLine line = CommandLine::parse(QStringList{"vistrel"} + arguments);
    QVERIFY2(line.action != Action::Error, qPrintable(line.text));
    QCOMPARE(int(line.action), action);
    QCOMPARE(line.shots, shots);
    QCOMPARE(line.intervalMs, intervalMs);
    QCOMPARE(line.quiet, quiet);
    QCOMPARE(line.output, output);
}

void TestCommandLine::parts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("monitor");
    QTest::addColumn<QRect>("region");
    QTest::addColumn<bool>("pointer");

    QTest::newRow("the whole desktop") << QStringList{"-n1"} << QString() << QRect() << false;
    // As slurp prints it, one argument of `-g "$(slurp)"`.
    QTest::newRow("slurp's region") << QStringList{"-n1", "-g", "10,20 300x200"} << QString()
                                    << QRect(10, 20, 300, 200) << false;
    QTest::newRow("a region left of and above the origin")
        << QStringList{"-n1", "--geometry=-1920,-8 1920x1080"} << QString()
        << QRect(-1920, -8, 1920, 1080) << false;
    QTest::newRow("bundled, the region attached")
        << QStringList{"-cn1", "-g0,0 1x1"} << QString() << QRect(0, 0, 1, 1) << true;
    QTest::newRow("a monitor with the pointer")
        << QStringList{"-n1", "--monitor", "HDMI-A-1", "--cursor"} << "HDMI-A-1" << QRect() << true;
}

void TestCommandLine::parts()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, monitor);
    QFETCH(QRect, region);
    QFETCH(bool, pointer);

    const CommandLine line = CommandLine::parse(QStringList{"vistrel"} + arguments);
    QVERIFY2(line.action == Action::Run, qPrintable(line.text));
    QCOMPARE(line.monitor, monitor);
    QCOMPARE(line.region, region);
    QCOMPARE(line.pointer, pointer);
}

void TestCommandLine::encoding_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("skipUnchanged");

    QTest::newRow("neither") << QStringList{"-n1"} << int(ImageFormat::Png) << 80 << false;
    QTest::newRow("png named") << QStringList{"-n1", "--type", "png"} << int(ImageFormat::Png) << 80
                               << false;
    QTest::newRow("jpeg, its quality") << QStringList{"-n1", "-t", "jpeg", "--quality=100"}
                                       << int(ImageFormat::Jpeg) << 100 << false;
    QTest::newRow("webp bundled, quality 1")
        << QStringList{"-qtwebp", "-n1", "--quality", "1"} << int(ImageFormat::Webp) << 1 << false;
    QTest::newRow("skip unchanged") << QStringList{"-n3", "--skip-unchanged", "-t=jpeg"}
                                    << int(ImageFormat::Jpeg) << 80 << true;
}

void TestCommandLine::encoding()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, format);
    QFETCH(int, quality);
    QFETCH(bool, skipUnchanged);

    const CommandLine line = CommandLine::parse(QStringList{"vistrel"} + arguments);
    QVERIFY2(line.action == Action::Run, qPrintable(line.text));
    QCOMPARE(int(line.format), format);
    QCOMPARE(line.quality, quality);
    QCOMPARE(line.skipUnchanged, skipUnchanged);
}

void TestCommandLine::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("why");

    const QString count =
        QStringLiteral("--shots wants a whole number from 1 to 1000000, not '%1'");
    const QString seconds = QStringLiteral("--interval wants a number of seconds from 0 to 86400, "
                                           "to the millisecond at most, not '%1'");
    QTest::newRow("a closing newline") << QStringList{"-n", "5\n"} << count.arg("5\n");
    QTest::newRow("a space before") << QStringList{"-n", " 5"} << count.arg(" 5");
    QTest::newRow("seconds with a closing newline")
        << QStringList{"-n", "1", "-d", "0.5\n"} << seconds.arg("0.5\n");
    QTest::newRow("an attached value that is no number") << QStringList{"-n1x"} << count.arg("1x");
    QTest::newRow("a short option without its value")
        << QStringList{"-n"} << "Missing value after '-n'.";
    QTest::newRow("bundled, the value missing")
        << QStringList{"-qn"} << "Missing value after '-n'.";
    QTest::newRow("a long option without its value")
        << QStringList{"--shots"} << "Missing value after '--shots'.";
    QTest::newRow("Qt's option without its value")
        << QStringList{"-n", "1", "-platform"} << "Missing value after '-platform'.";
    QTest::newRow("a flag with a value")
        << QStringList{"-n", "1", "--card=yes"} << "Unexpected value after '--card'.";
    QTest::newRow("an unknown letter in a bundle")
        << QStringList{"-qx", "-n", "1"} << "Unknown option 'x' in '-qx'.";
    // Its first letter is no option ("-colour" is -c with -o lour, as getopt has it).
    QTest::newRow("an unknown word") << QStringList{"-zoom"} << "Unknown option 'zoom'.";
    QTest::newRow("an unknown long option")
        << QStringList{"--colour=red"} << "Unknown option 'colour'.";
    QTest::newRow("a value twice, attached and apart")
        << QStringList{"-n1", "--shots", "2"} << "--shots may be given once";
    QTest::newRow("after --") << QStringList{"--", "-n", "1"} << "unexpected argument '-n'";
    const QString region = QStringLiteral("--geometry wants a region written X,Y WxH, as slurp "
                                          "prints it, at least 1x1, not '%1'");
    QTest::newRow("a region without its size")
        << QStringList{"-n1", "-g", "10,20"} << region.arg("10,20");
    QTest::newRow("a region of no width")
        << QStringList{"-n1", "-g", "0,0 0x10"} << region.arg("0,0 0x10");
    QTest::newRow("a region with a closing newline")
        << QStringList{"-n1", "-g", "0,0 10x10\n"} << region.arg("0,0 10x10\n");
    QTest::newRow("a region as X11's geometry")
        << QStringList{"-n1", "-g", "10x10+0+0"} << region.arg("10x10+0+0");
    QTest::newRow("a region too large for a display")
        << QStringList{"-n1", "-g", "0,0 999999x10"} << region.arg("0,0 999999x10");
    QTest::newRow("a monitor without a name")
        << QStringList{"-n1", "--monitor="} << "--monitor wants a name";
    QTest::newRow("a monitor and a region")
        << QStringList{"-n1", "--monitor", "M", "-g", "0,0 1x1"}
        << "--monitor and --geometry name two parts of the desktop: give one";
    QTest::newRow("the pointer without a run") << QStringList{"-c"} << "--cursor goes with --shots";
    QTest::newRow("monitors listed with a run")
        << QStringList{"--list-monitors", "-n1"}
        << "--list-monitors takes no other option of Vistrel's";
    const QString type = QStringLiteral("--type wants one of png|jpeg|webp, not '%1'");
    QTest::newRow("an unknown type") << QStringList{"-n1", "-t", "gif"} << type.arg("gif");
    QTest::newRow("a type in capitals") << QStringList{"-n1", "--type=JPEG"} << type.arg("JPEG");
    QTest::newRow("jpg for jpeg") << QStringList{"-n1", "-tjpg"} << type.arg("jpg");
    const QString png = QStringLiteral("--quality is for --type jpeg or webp: a PNG loses nothing");
    QTest::newRow("a quality for the PNG") << QStringList{"-n1", "--quality", "50"} << png;
    QTest::newRow("a quality for a named PNG")
        << QStringList{"-n1", "-t", "png", "--quality", "50"} << png;
    const QString quality =
        QStringLiteral("--quality wants a whole number from 1 to 100, not '%1'");
    QTest::newRow("quality 0") << QStringList{"-n1", "-tjpeg", "--quality=0"} << quality.arg("0");
    QTest::newRow("quality 101") << QStringList{"-n1", "-twebp", "--quality=101"}
                                 << quality.arg("101");
    QTest::newRow("a type without a run")
        << QStringList{"-t", "jpeg"} << "--type goes with --shots";
    QTest::newRow("skip without a run")
        << QStringList{"--skip-unchanged"} << "--skip-unchanged goes with --shots";
}

void TestCommandLine::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, why);

    const CommandLine line = CommandLine::parse(QStringList{"vistrel"} + arguments);
    QCOMPARE(int(line.action), int(Action::Error));
    QCOMPARE(line.text, why);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
