// Which of the program's modules and libraries a run loads, and what the
// program does without the modules it would load.
#include "HandsetPaths.h"

#include "DeviceFixture.h"
#include "RunTestCase.h"

#include <QtTest>

class TestModules : public RunTestCase
{
    Q_OBJECT

private slots:
    void commandLineRun();
    void busSourcesModuleWithoutGui();
    void windowModuleMissing();
    void progressModuleMissing();
};

void TestModules::commandLineRun()
{
    DeviceFixture root;
    root.writeRecord(9, 4, 1);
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
    QVERIFY(loaded.contains("libQt6Core.so"));
    QVERIFY2(!loaded.contains("libQt6Gui.so") && !loaded.contains("libQt6Widgets.so") &&
                 !loaded.contains("libQt6DBus.so"),
             loaded.constData());
    QCOMPARE(shots(root), (QStringList{"snap6.png", "snap7.png"}));
    compareShots(root, shots(root));
    QCOMPARE(counter(root), 7);
    QCOMPARE(TempRoot::readFile(root.file(HandsetPaths::recordFile)), record);
    const QList<StandIns::Call> calls = standIns.calls();
    QCOMPARE(calls.size(), 3);
    QCOMPARE(calls.at(0).program, QByteArray("alert"));
    QCOMPARE(calls.at(1).program, QByteArray("alert"));
    QCOMPARE(notice(standIns), noticeOf(2));
}

void TestModules::busSourcesModuleWithoutGui()
{
    // A run on a desktop that needs the portal loads the module of bus
    // sources, which keeps Qt's GUI libraries out as the program does.
    QProcess readelf;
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
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vistrel"));
    const bool ready = QFile::copy(RunTestCase::bin("vistrel"), path);

    // Whether the error names the module, as the program would find it.
    bool names(const QByteArray &err, const char *module) const
    {
        return err.contains(QFile::encodeName(dir.filePath(QLatin1String(module))));
    }
};

} // namespace

void TestModules::windowModuleMissing()
{
    // The program alone, without the module that holds its window.
    TempRoot root;
    StandIns standIns(root.path());
    const ProgramAlone alone;
    QVERIFY(alone.ready);
    QProcess vistrel;
    vistrel.setProcessEnvironment(environment(root, standIns));
    vistrel.start(alone.path, {});
    QVERIFY(vistrel.waitForFinished(20000));
    QCOMPARE(vistrel.exitCode(), 1);
    const QByteArray err = vistrel.readAllStandardError();
    QVERIFY2(err.startsWith("vistrel: cannot show the window: ") &&
                 alone.names(err, "vistrel-window.so"),
             err.constData());
}

void TestModules::progressModuleMissing()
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
    QCOMPARE(run.exitCode(), 0);
    const QByteArray err = run.readAllStandardError();
    QVERIFY2(err.contains("vistrel: the run's progress is not shown: ") &&
                 alone.names(err, "vistrel-progress.so"),
             err.constData());
    QCOMPARE(shots(root), QStringList{"snap6.png"});
    QCOMPARE(notice(standIns), noticeOf(1));
    QVERIFY(calls(log).isEmpty());
}

QTEST_GUILESS_MAIN(TestModules)
#include "tst_modules.moc"
