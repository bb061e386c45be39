// Vistrel on KDE Plasma's Wayland session: a real KWin, headless, as an
// unprivileged user. KWin hands its pictures over through its own interface
// to the programs whose desktop entry names it, by the path of their
// executable: the installed program's does, and its pictures are KWin's own
// screenshot tool's. A program that KWin does not know is told why, once.
#include "HeadlessDesktop.h"
#include "TempRoot.h"

#include <QDir>
#include <QImage>
#include <QtTest>

class TestKde : public QObject
{
    Q_OBJECT

private slots:
    void kwinSource_data();
    void kwinSource();
};

void TestKde::kwinSource_data()
{
    QTest::addColumn<bool>("installed");
    QTest::newRow("the installed program") << true;
    QTest::newRow("a program KWin does not know") << false;
}

void TestKde::kwinSource()
{
    QFETCH(bool, installed);
    HeadlessDesktop kde(QStringLiteral("kde-session"));
    const QString window = kde.program(QStringLiteral("pattern_window"));
    const QString vistrel = installed ? kde.installed() + QStringLiteral("/bin/vistrel")
                                      : kde.program(QStringLiteral("vistrel"));
    QVERIFY(QFileInfo::exists(vistrel));
    QVERIFY(QDir().mkpath(kde.file(QStringLiteral("out"))));

    // A picture on the screen to take, then Vistrel's shots and, after them,
    // Spectacle's of the same screen.
    const QString script = QStringLiteral(
        "QT_QPA_PLATFORM=wayland \"$2\" >/dev/null 2>&1 & sleep 2\n"
        "\"$0\" -q -n 2 -d 0 -o \"$1/out\" 2>\"$1/err\"; status=$?\n"
        "QT_QPA_PLATFORM=wayland spectacle -b -n -f -o \"$1/spectacle.png\" >/dev/null 2>&1\n"
        "exit $status\n");
    // KWin looks for desktop entries where the installed program's is.
    const ProgramRun run =
        kde.run(script, {vistrel, kde.path(), window},
                {QStringLiteral("XDG_DATA_DIRS=%1/prefix/share:/usr/share").arg(kde.path())});
    if (run.exitCode == HeadlessDesktop::notUp)
        QFAIL(run.err.constData());

    const QByteArray err = TempRoot::readFile(kde.file(QStringLiteral("err")));
    const QByteArrayList ours = ProgramRun::oursIn(err);
    if (!installed) {
        // The portal stands in, where a backend serves KDE.
        QVERIFY2(!ours.isEmpty(), err.constData());
        QCOMPARE(ours.first(),
                 "vistrel: KWin takes no screenshots for this program (KWin lets in only "
                 "programs whose desktop entry names org.kde.KWin.ScreenShot2 in "
                 "X-KDE-DBUS-Restricted-Interfaces, and none names " +
                     QFile::encodeName(vistrel) + "); the desktop portal takes them");
        return;
    }
    QVERIFY2(run.exitCode == 0, (run.err + err).constData());
    QCOMPARE(ours, QByteArrayList());
    const QImage reference =
        QImage(kde.file(QStringLiteral("spectacle.png"))).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(reference.size(), QSize(1280, 720));
    const QStringList shots = QDir(kde.file(QStringLiteral("out"))).entryList(QDir::Files);
    QCOMPARE(shots, (QStringList{"snap1.png", "snap2.png"}));
    for (const QString &shot : shots) {
        const QImage picture(kde.file(QStringLiteral("out/") + shot));
        QVERIFY2(picture.convertToFormat(QImage::Format_RGB32) == reference, qPrintable(shot));
    }
}

QTEST_GUILESS_MAIN(TestKde)
#include "tst_kde.moc"
