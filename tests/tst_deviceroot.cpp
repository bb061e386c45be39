/*
 * Checks how the VISTREL_ROOT variable is put in front of handset paths and which roots the
 * program refuses. The mapping and the Latin-1 case call DeviceRoot in this process, so they
 * change the process's own environment and unset the variable when done. The refused roots go to
 * the real vistrel through a child environment instead, one data row per run, and are judged by
 * exit code and error line. The Latin-1 case does both: it checks the library first, then a
 * started shell and vistrel.
 */
#include "DeviceRoot.h"
#include "HandsetPaths.h"
#include "HandsetProgram.h"

#include "ProgramRun.h"
#include "TempRoot.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class TestDeviceRoot : public QObject
{
    Q_OBJECT
private slots:
    void mapping();
    void badRoot_data();
    void badRoot();
    void rootNamedInLatin1();

private:
    static QString vistrel() { return qEnvironmentVariable("VISTREL_BIN_DIR") + "/vistrel"; }
};

void TestDeviceRoot::mapping()
{
    // A value inherited from the caller would prefix the first path. Unset and empty must both
    // leave the handset path as it is.
    qunsetenv("VISTREL_ROOT");
    QCOMPARE(DeviceRoot::path(HandsetPaths::recordFile), QStringLiteral("/ezxlocal/.snapdat"));
    qputenv("VISTREL_ROOT", "");
    QCOMPARE(DeviceRoot::path(HandsetPaths::store),
             QStringLiteral("/mmc/mmca1/.system/QTDownLoad/Vistrel/ss.cfg"));
    QString message;
    QVERIFY(DeviceRoot::check(&message));
    {
        // Nothing here sets the variable by hand: the expected prefix is there because TempRoot
        // points VISTREL_ROOT at its folder.
        TempRoot root;
        QCOMPARE(DeviceRoot::path(HandsetPaths::phoneFolder),
                 root.path() + "/ezxlocal/download/mystuff/snapshot/");
        QVERIFY(DeviceRoot::check(&message));
    }
    qputenv("VISTREL_ROOT", "/dev/shm/"); // a trailing "/" just doubles the separator
    QCOMPARE(DeviceRoot::path(HandsetPaths::recordFile),
             QStringLiteral("/dev/shm//ezxlocal/.snapdat"));
    qunsetenv("VISTREL_ROOT");
}

void TestDeviceRoot::rootNamedInLatin1()
{
    // A folder whose name is Latin-1 bytes, not UTF-8: it exists, and the
    // program, and the programs it starts, find their files in it.
    QTemporaryDir parent;
    const QByteArray raw = QFile::encodeName(parent.path()) + "/caf\xe9";
    // Made with the system call on raw bytes: the single byte e9 is not valid UTF-8, so a QString
    // round trip could change the name.
    QCOMPARE(::mkdir(raw.constData(), 0700), 0);
    QCOMPARE(::mkdir((raw + "/ezxlocal").constData(), 0700), 0);
    // Removed by their bytes: QTemporaryDir cannot spell the name.
    const auto remove = qScopeGuard([&raw] {
        ::unlink((raw + "/ezxlocal/.snapdat").constData());
        ::rmdir((raw + "/ezxlocal").constData());
        ::rmdir(raw.constData());
    });
    qputenv("VISTREL_ROOT", raw);
    QString message;
    QVERIFY2(DeviceRoot::check(&message), qPrintable(message));
    QFile record(DeviceRoot::path(HandsetPaths::recordFile));
    QVERIFY(record.open(QIODevice::WriteOnly));
    record.close();
    QCOMPARE(::access((raw + "/ezxlocal/.snapdat").constData(), F_OK), 0);
    // With sh -c, the first argument after the script becomes $0, so the shell tests the very path
    // that was handed over. Exit code 0 means a started program found the file.
    QCOMPARE(HandsetProgram::run("/bin/sh",
                                 {"-c", "test -f \"$0\"",
                                  QFile::encodeName(DeviceRoot::path(HandsetPaths::recordFile))},
                                 false),
             0);
    QProcess program; // the whole program accepts it
    program.start(vistrel(), {"--stop"});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 1); // "no run in progress": not "not an existing folder"
    qunsetenv("VISTREL_ROOT");
}

void TestDeviceRoot::badRoot_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("says");
    QTest::newRow("missing") << QStringLiteral("/no/such/folder")
                             << QStringLiteral("not an existing folder");
    QTest::newRow("a file") << QStringLiteral("/etc/hostname")
                            << QStringLiteral("not an existing folder");
    // 241 slashes still name the root folder, which exists, so length is the one ground for
    // refusing this row.
    QTest::newRow("too long") << QStringLiteral("/") + QString(240, '/')
                              << QStringLiteral("too long");
}

void TestDeviceRoot::badRoot()
{
    QFETCH(QString, root);
    QFETCH(QString, says);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VISTREL_ROOT"), root);
    // The root is set for the child alone; this process keeps its own environment.
    const ProgramRun run = runProgram({vistrel()}, env);
    QCOMPARE(run.exitCode, 2);
    const QString err = QString::fromLocal8Bit(run.err);
    // One newline means a single line of complaint, with nothing else printed beside it.
    QCOMPARE(err.count(QLatin1Char('\n')), 1);
    QVERIFY2(err.startsWith(QStringLiteral("vistrel: VISTREL_ROOT=")), qPrintable(err));
    QVERIFY2(err.contains(says), qPrintable(err));
    QVERIFY(run.out.isEmpty());
}

QTEST_GUILESS_MAIN(TestDeviceRoot)
#include "tst_deviceroot.moc"
