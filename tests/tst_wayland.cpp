// The real program on Qt's Wayland platform in a headless sway session,
// driven by keys from wtype as a user would.
#include "HandsetPaths.h"

#include "DeviceFixture.h"
#include "PictureCompare.h"
#include "StandIns.h"
#include "SwaySession.h"
#include "TestPattern.h"

#include <QPainter>
#include <QtTest>

class TestWayland : public QObject
{
    Q_OBJECT

private slots:
    void captureRunFromTheMenu_data();
    void captureRunFromTheMenu();
};

void TestWayland::captureRunFromTheMenu_data()
{
    QTest::addColumn<bool>("secondOutput");
    QTest::newRow("one output") << false;
    QTest::newRow("two outputs") << true;
}

void TestWayland::captureRunFromTheMenu()
{
    QFETCH(bool, secondOutput);

    const QImage background = testPattern(QSize(640, 480));
    SwaySession session(background);
    QVERIFY2(session.isReady(), qPrintable(session.whyNot()));
    QImage expected = background;
    if (secondOutput) {
        const QImage second = fractalPicture(QSize(320, 240));
        QVERIFY(session.addOutput(second.size(), QPoint(640, 120), second, "normal"));
        expected = QImage(960, 480, QImage::Format_RGB32);
        expected.fill(Qt::black);
        QPainter painter(&expected);
        painter.drawImage(0, 0, background);
        painter.drawImage(640, 120, second);
        painter.end();
        QTRY_VERIFY_WITH_TIMEOUT(session.grab() == expected, 20000);
    }

    // One keyboard for the whole test: each wtype that ends takes its
    // keyboard away, and the key after a new one comes is lost.
    QProcess keyboard;
    keyboard.setProcessEnvironment(session.environment());
    keyboard.start(QStringLiteral("wtype"), {"-s", "3600000"});
    QVERIFY(keyboard.waitForStarted());

    DeviceFixture root;
    root.installShippedPacks();
    root.setLanguage(QStringLiteral("english.lng"));
    StandIns standIns(root.path());
    QProcess vistrel;
    QProcessEnvironment env = standIns.environment(session.environment());
    env.insert(QStringLiteral("VISTREL_ROOT"), root.path());
    vistrel.setProcessEnvironment(env);
    vistrel.setWorkingDirectory(root.path());
    vistrel.start(qEnvironmentVariable("VISTREL_BIN_DIR") + QStringLiteral("/vistrel"), {});
    QVERIFY(session.waitForFocus(QStringLiteral("Vistrel")));
    QTest::qWait(500);

    // Count picker to 2 shots (the interval stays 5 s), then the first menu item.
    QProcess keys;
    keys.setProcessEnvironment(session.environment());
    keys.start(QStringLiteral("wtype"), {"-k", "Tab", "-s", "300", "-k", "Down", "-s", "300", "-k",
                                         "F1", "-s", "500", "-k", "Return"});
    QVERIFY(keys.waitForFinished(20000));
    QVERIFY(vistrel.waitForFinished(60000));
    QVERIFY2(vistrel.exitCode() == 0, vistrel.readAllStandardError().constData());
    keyboard.kill();
    keyboard.waitForFinished();

    const QString phone = root.file(HandsetPaths::phoneFolder);
    // The split-off process ends on its own; the run's files are what counts.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(phone).entryList(QDir::Files | QDir::Hidden),
                              (QStringList{"snap6.png", "snap7.png"}), 30000);
    for (const char *name : {"snap6.png", "snap7.png"}) {
        const QImage shot = QImage(phone + QString::fromLatin1(name), "PNG");
        QCOMPARE(shot.size(), expected.size());
        const QImage pixels = shot.convertToFormat(QImage::Format_RGB32);
        QVERIFY2(pixels == expected, qPrintable(difference(pixels, expected)));
    }
}

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
