// Vistrel on KDE Plasma's Wayland session: a real KWin, headless, as an
// unprivileged user. KWin hands its pictures over through its own interface
// to the programs whose desktop entry names it, by the path of their
// executable: the installed program's does, and its pictures are KWin's own
// screenshot tool's. A program that KWin does not let in is told why, once;
// the portal stands in, and without KDE's backend it says so before the
// first wait.
#include "CropDifference.h"
#include "DesktopArea.h"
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
    void parts_data();
    void parts();
    void partFromThePortal();
};

void TestKde::kwinSource_data()
{
    QTest::addColumn<QString>("program");  // "installed" or "built"
    QTest::addColumn<QString>("dataDirs"); // XDG_DATA_DIRS; PREFIX for the installed one's
    QTest::addColumn<bool>("screenshotInterface");
    // PROGRAM (the executable, behind the installed starter), PREFIX and
    // FOLDERS (KWin's data folders) stand for theirs.
    QTest::addColumn<QByteArrayList>("says");
    const QByteArray rule = "KWin lets in only programs whose desktop entry names "
                            "org.kde.KWin.ScreenShot2 in X-KDE-DBUS-Restricted-Interfaces";
    const QByteArray noBackend =
        "vistrel: no screenshot can be taken: the desktop portal has no backend that takes "
        "screenshots on KDE (the desktop portal did not answer within 5 s), and the one it tried "
        "in its place took none: install xdg-desktop-portal-kde";
    QTest::newRow("the installed program") << "installed"
                                           << "PREFIX/share:/usr/share" << true << QByteArrayList();
    QTest::newRow("a program KWin does not know")
        << "built"
        << "/usr/share" << true
        << QByteArrayList{"vistrel: KWin takes no screenshots for this program (" + rule +
                              ", and none names PROGRAM); the desktop portal takes them",
                          noBackend};
    // KWin reads the entries of its data folders alone.
    QTest::newRow("installed where KWin does not look")
        << "installed"
        << "/usr/share" << true
        << QByteArrayList{"vistrel: KWin takes no screenshots for this program (" + rule +
                              "; Vistrel's entry "
                              "PREFIX/share/applications/org.vistrel.Vistrel.Screenshots.desktop "
                              "names PROGRAM, but KWin reads entries only from its data folders "
                              "(FOLDERS), and PREFIX/share is none of them: install Vistrel with "
                              "the prefix /usr/local or ~/.local, or add PREFIX/share to "
                              "XDG_DATA_DIRS of the desktop session and log in again); the "
                              "desktop portal takes them",
                          noBackend};
    QTest::newRow("KWin without its screenshot interface")
        << "installed"
        << "PREFIX/share:/usr/share" << false
        << QByteArrayList{"vistrel: KWin offers no screenshot interface here "
                          "(org.kde.KWin.ScreenShot2: No such object path "
                          "'/org/kde/KWin/ScreenShot2'); the desktop portal takes the screenshots",
                          "vistrel: no screenshot can be taken: KWin offers no screenshot "
                          "interface here, and the desktop portal, whose KDE backend takes its "
                          "pictures through it, took none: the desktop portal did not answer "
                          "within 5 s"};
}

void TestKde::kwinSource()
{
    QFETCH(QString, program);
    QFETCH(QString, dataDirs);
    QFETCH(bool, screenshotInterface);
    QFETCH(QByteArrayList, says);
    HeadlessDesktop kde(QStringLiteral("kde-session"));
    const QString window = kde.program(QStringLiteral("pattern_window"));
    const QString prefix = kde.installed();
    const QString vistrel = program == QLatin1String("installed")
                                ? prefix + QStringLiteral("/bin/vistrel")
                                : kde.program(QStringLiteral("vistrel"));
    QVERIFY(QFileInfo::exists(vistrel));
    QVERIFY(QDir().mkpath(kde.file(QStringLiteral("out"))));
    // The portal's backends as the machine has them, less KDE's: the portal
    // then hands the request to another desktop's, as it does where KDE's is
    // not installed.
    const QString backends = kde.file(QStringLiteral("portals"));
    QVERIFY(QDir().mkpath(backends));
    const QDir installed(QStringLiteral("/usr/share/xdg-desktop-portal/portals"));
    for (const QString &name : installed.entryList({QStringLiteral("*.portal")}, QDir::Files)) {
        if (name != QLatin1String("kde.portal"))
            QVERIFY(QFile::copy(installed.filePath(name), backends + QLatin1Char('/') + name));
    }

    // A picture on the screen to take, then Vistrel's shots and, after them,
    // Spectacle's of the same screen.
    const QString script = QStringLiteral(
        "QT_QPA_PLATFORM=wayland \"$2\" >/dev/null 2>&1 & sleep 2\n"
        "\"$0\" -q -n 2 -d 0 -o \"$1/out\" 2>\"$1/err\"; status=$?\n"
        "QT_QPA_PLATFORM=wayland spectacle -b -n -f -o \"$1/spectacle.png\" >/dev/null 2>&1\n"
        "exit $status\n");
    dataDirs.replace(QStringLiteral("PREFIX"), prefix);
    const ProgramRun run =
        kde.run(script, {vistrel, kde.path(), window},
                {QStringLiteral("XDG_DATA_DIRS=") + dataDirs,
                 QStringLiteral("XDG_DESKTOP_PORTAL_DIR=") + backends,
                 QStringLiteral("KDE_SESSION_SCREENSHOT=") + (screenshotInterface ? "on" : "off")});
    if (run.exitCode == HeadlessDesktop::notUp)
        QFAIL(run.err.constData());

    const QByteArray err = TempRoot::readFile(kde.file(QStringLiteral("err")));
    const QStringList shots = QDir(kde.file(QStringLiteral("out"))).entryList(QDir::Files);
    if (!says.isEmpty()) {
        // Told why, before the first wait, and nothing saved.
        const QByteArray folders =
            QFile::encodeName(kde.file(QStringLiteral("session/home/.local/share")) + ", " +
                              dataDirs.split(QLatin1Char(':')).join(QStringLiteral(", ")));
        const QString executable = program == QLatin1String("installed")
                                       ? prefix + QStringLiteral("/libexec/vistrel/vistrel")
                                       : vistrel;
        for (QByteArray &line : says)
            line.replace("PROGRAM", QFile::encodeName(executable))
                .replace("PREFIX", QFile::encodeName(prefix))
                .replace("FOLDERS", folders);
        QCOMPARE(ProgramRun::oursIn(err), says);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(shots, QStringList());
        return;
    }
    QVERIFY2(run.exitCode == 0, (run.err + err).constData());
    QCOMPARE(ProgramRun::oursIn(err), QByteArrayList());
    const QImage reference =
        QImage(kde.file(QStringLiteral("spectacle.png"))).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(reference.size(), QSize(1280, 720));
    QCOMPARE(shots, (QStringList{"snap1.png", "snap2.png"}));
    for (const QString &shot : shots) {
        const QImage picture(kde.file(QStringLiteral("out/") + shot));
        QVERIFY2(picture.convertToFormat(QImage::Format_RGB32) == reference, qPrintable(shot));
    }
}

void TestKde::parts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("scale");  // of the outputs
    QTest::addColumn<QRect>("area"); // of Spectacle's picture in snap1.png; null for none
    QTest::addColumn<bool>("pointer");
    QTest::addColumn<QByteArray>("said"); // on standard output, or Vistrel's on its error

    // The pointer is at 1250,150: on the first monitor, in the region.
    const QRect region(1200, 100, 200, 150);
    QTest::newRow("--list-monitors")
        << QStringList{"--list-monitors"} << 0 << 1 << QRect() << false
        << QByteArray("Virtual-0 0,0 1280x720 1\nVirtual-1 1280,0 1280x720 1\n");
    QTest::newRow("the second monitor") << QStringList{"--monitor", "Virtual-1"} << 0 << 1
                                        << QRect(1280, 0, 1280, 720) << false << QByteArray();
    QTest::newRow("the first monitor, without the pointer")
        << QStringList{"--monitor", "Virtual-0"} << 0 << 1 << QRect(0, 0, 1280, 720) << false
        << QByteArray();
    QTest::newRow("the first monitor, with the pointer")
        << QStringList{"--monitor", "Virtual-0", "-c"} << 0 << 1 << QRect(0, 0, 1280, 720) << true
        << QByteArray();
    QTest::newRow("a region across both, without the pointer")
        << QStringList{"-g", "1200,100 200x150"} << 0 << 1 << region << false << QByteArray();
    QTest::newRow("a region across both, with the pointer")
        << QStringList{"-g", "1200,100 200x150", "-c"} << 0 << 1 << region << true << QByteArray();
    QTest::newRow("the whole desktop, with the pointer")
        << QStringList{"-c"} << 0 << 1 << QRect(0, 0, 2560, 720) << true << QByteArray();
    QTest::newRow("a monitor that is not there")
        << QStringList{"--monitor", "HDMI-A-1"} << 2 << 1 << QRect() << false
        << QByteArray("vistrel: there is no monitor HDMI-A-1: its monitors are Virtual-0, "
                      "Virtual-1");
    // At scale 2 each output has twice the pixels, the desktop's units
    // staying: KWin's pictures have the outputs' own pixels, as Spectacle's.
    QTest::newRow("--list-monitors, at scale 2")
        << QStringList{"--list-monitors"} << 0 << 2 << QRect() << false
        << QByteArray("Virtual-0 0,0 1280x720 2\nVirtual-1 1280,0 1280x720 2\n");
    QTest::newRow("the second monitor, at scale 2")
        << QStringList{"--monitor", "Virtual-1"} << 0 << 2 << QRect(2560, 0, 2560, 1440) << false
        << QByteArray();
    QTest::newRow("a region across both, at scale 2")
        << QStringList{"-g", "600,100 100x50"} << 0 << 2 << QRect(1200, 200, 200, 100) << false
        << QByteArray();
}

// KWin with two outputs side by side, and a pointer: a monitor, a region
// and the pointer taken by KWin itself, each the same crop of Spectacle's
// picture of the whole desktop, which is without the pointer; with -c the
// pointer's pixels alone differ, around its place.
void TestKde::parts()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(int, scale);
    QFETCH(QRect, area);
    QFETCH(bool, pointer);
    QFETCH(QByteArray, said);
    HeadlessDesktop kde(QStringLiteral("kde-session"));
    const QString window = kde.program(QStringLiteral("pattern_window"));
    const QString placer = kde.program(QStringLiteral("kwin_pointer"));
    const QString prefix = kde.installed();
    if (arguments.first() != QLatin1String("--list-monitors"))
        arguments << QStringList{"-q", "-n", "1", "-d", "0", "-o", kde.file(QStringLiteral("out"))};
    const QString script = QStringLiteral(
        "vistrel=$0 dir=$1 window=$2 placer=$3; shift 3\n"
        "QT_QPA_PLATFORM=wayland \"$window\" >/dev/null 2>&1 &\n"
        "\"$placer\" 1250 150 >\"$dir/placed\" & sleep 2\n"
        "grep -q ready \"$dir/placed\" || { echo \"no pointer\" >&2; exit 3; }\n"
        "\"$vistrel\" \"$@\" >\"$dir/said\" 2>\"$dir/err\"; status=$?\n"
        "QT_QPA_PLATFORM=wayland spectacle -b -n -f -o \"$dir/spectacle.png\" >/dev/null 2>&1\n"
        "exit $status\n");
    // KWin lets the test's program give it a pointer.
    const ProgramRun run = kde.run(
        script,
        QStringList{prefix + QStringLiteral("/bin/vistrel"), kde.path(), window, placer} +
            arguments,
        {QStringLiteral("XDG_DATA_DIRS=") + prefix + QStringLiteral("/share:/usr/share"),
         QStringLiteral("KDE_SESSION_OUTPUTS=2"), QStringLiteral("KDE_SESSION_SCALE=%1").arg(scale),
         QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS=1")});
    if (run.exitCode == HeadlessDesktop::notUp)
        QFAIL(run.err.constData());
    const QByteArray err = TempRoot::readFile(kde.file(QStringLiteral("err")));
    QVERIFY2(run.exitCode == exitCode, (run.err + err).constData());
    const QStringList shots = QDir(kde.file(QStringLiteral("out"))).entryList(QDir::Files);
    if (area.isNull()) {
        QCOMPARE(exitCode == 0 ? TempRoot::readFile(kde.file(QStringLiteral("said")))
                               : ProgramRun::oursIn(err).join('\n'),
                 said);
        QCOMPARE(shots, QStringList());
        return;
    }
    QCOMPARE(ProgramRun::oursIn(err), QByteArrayList());
    const QString whole = kde.file(QStringLiteral("spectacle.png"));
    QCOMPARE(QImage(whole).size(), QSize(2560, 720) * scale);
    QCOMPARE(shots, QStringList{"snap1.png"});
    QString why;
    const QRect differ =
        cropDifference(kde.file(QStringLiteral("out/snap1.png")), whole, area, &why);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const QString apart = QStringLiteral("snap1.png differs from Spectacle's picture in ") +
                          DesktopArea::spelt(differ);
    if (!pointer) {
        QVERIFY2(differ.isNull(), qPrintable(apart));
        return;
    }
    // A pointer's image is at most 64x64, with its hot spot in it.
    QVERIFY2(!differ.isNull(), "no pointer in the picture");
    qInfo("%s", qPrintable(apart));
    QVERIFY2(QRect(1250 - 63, 150 - 63, 127, 127).contains(differ), qPrintable(apart));
}

// Where KWin keeps the program out, the portal's picture of the whole
// desktop (here a stand-in's, of Spectacle's picture) has the monitor cut
// from it, and the pointer it cannot show is said once.
void TestKde::partFromThePortal()
{
    HeadlessDesktop kde(QStringLiteral("kde-session"));
    const QString script = QStringLiteral(
        "vistrel=$0 dir=$1 window=$2 portal=$3; shift 3\n"
        "QT_QPA_PLATFORM=wayland \"$window\" >/dev/null 2>&1 & sleep 2\n"
        "QT_QPA_PLATFORM=wayland spectacle -b -n -f -o \"$dir/spectacle.png\" >/dev/null 2>&1\n"
        "\"$portal\" copies \"$dir/spectacle.png\" >\"$dir/portal.log\" & n=0\n"
        "until grep -q ready \"$dir/portal.log\" || [ $n -gt 100 ]; do sleep 0.1; n=$((n+1)); "
        "done\n"
        "\"$vistrel\" \"$@\" 2>\"$dir/err\"; status=$?; cat \"$dir/portal.log\"; exit $status\n");
    const ProgramRun run = kde.run(
        script,
        {kde.program(QStringLiteral("vistrel")), kde.path(),
         kde.program(QStringLiteral("pattern_window")), kde.program(QStringLiteral("fake_portal")),
         "--monitor", "Virtual-1", "-c", "-n", "1", "-d", "0", "-o",
         kde.file(QStringLiteral("out"))},
        {QStringLiteral("XDG_DATA_DIRS=/usr/share"), QStringLiteral("KDE_SESSION_OUTPUTS=2")});
    if (run.exitCode == HeadlessDesktop::notUp)
        QFAIL(run.err.constData());
    const QByteArray err = TempRoot::readFile(kde.file(QStringLiteral("err")));
    QVERIFY2(run.exitCode == 0, (run.out + err).constData());
    const QByteArrayList ours = ProgramRun::oursIn(err);
    QVERIFY2(!ours.isEmpty() && ours.first().startsWith("vistrel: KWin takes no screenshots for "
                                                        "this program"),
             err.constData());
    QVERIFY2(ours.count("vistrel: the portal source cannot show the pointer: the pictures are "
                        "without it") == 1,
             err.constData());
    QString why;
    const QRect differ =
        cropDifference(kde.file(QStringLiteral("out/snap1.png")),
                       kde.file(QStringLiteral("spectacle.png")), QRect(1280, 0, 1280, 720), &why);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY2(differ.isNull(), qPrintable(DesktopArea::spelt(differ)));
}

QTEST_GUILESS_MAIN(TestKde)
#include "tst_kde.moc"
