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
    QTest::newRow("an unknown word") << QStringList{"-colour"} << "Unknown option 'colour'.";
    QTest::newRow("an unknown long option")
        << QStringList{"--colour=red"} << "Unknown option 'colour'.";
    QTest::newRow("a value twice, attached and apart")
        << QStringList{"-n1", "--shots", "2"} << "--shots may be given once";
    QTest::newRow("after --") << QStringList{"--", "-n", "1"} << "unexpected argument '-n'";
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
