// The end notice as the installed notice tool shows it, on Debian's real
// notification servers: it is in no picture of the next run, and its action
// opens the pictures' folder.
#include "DeviceFixture.h"
#include "ProgramRun.h"
#include "RunTestCase.h"
#include "SwaySession.h"
#include "TestPattern.h"

#include <QUrl>
#include <QtTest>

namespace {

const QString support = QStringLiteral(VISTREL_SOURCE_DIR "/tests/support/");

// Two runs back to back, the first one's notice still up when the second
// starts; a picture of the screen is taken between them, with `grab`.
QString backToBack(const QString &grab)
{
    return QStringLiteral("\"$0\" -n 1 -d 1 || exit 1\n%1 || exit 1\n\"$0\" -n 3 -d 1\n").arg(grab);
}

// Without notify-send (libnotify-bin is only recommended) the notice goes to
// standard error: no server shows it.
bool canNotify()
{
    return !QStandardPaths::findExecutable(QStringLiteral("notify-send")).isEmpty();
}

// The installed notice tool first on PATH, over the stand-in.
QProcessEnvironment withShowQ(QProcessEnvironment env)
{
    env.insert(QStringLiteral("PATH"), QStringLiteral(VISTREL_SOURCE_DIR "/data/desktop:") +
                                           env.value(QStringLiteral("PATH")));
    return env;
}

} // namespace

class TestNotices : public RunTestCase
{
    Q_OBJECT

private slots:
    void noticeOfAnEarlierRunOnDunst();
    void noticeOfAnEarlierRunOnMako();
    void openFolderAction_data();
    void openFolderAction();
};

void TestNotices::noticeOfAnEarlierRunOnDunst()
{
    DeviceFixture root;
    StandIns standIns(root.path());
    const QString between = root.file(QStringLiteral("/between.png"));
    // The notice tool returns before dunst has the notice up: the picture
    // waits for it (dunst draws it as it counts it displayed).
    const ProgramRun run = runProgram(
        {"dbus-run-session", "--", support + "notification-session", "dunst", "sh", "-c",
         backToBack(QStringLiteral("n=0; until [ \"$(dunstctl count displayed)\" -gt 0 ] || "
                                   "[ $n -gt 100 ]; do sleep 0.05; n=$((n+1)); done\n"
                                   "import -window root PNG24:\"$1\"")),
         bin("vistrel"), between},
        withShowQ(environment(root, standIns)), 90000, root.path());
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // dunst showed the first run's notice (a popup over the pattern)...
    const QImage shown = QImage(between, "PNG").convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), screen->expected().size());
    QVERIFY2(!canNotify() || shown != screen->expected(),
             "dunst showed no notice after the first run");
    // ...and the second run's pictures show the screen alone, whole.
    QCOMPARE(shots(root), (QStringList{"snap6.png", "snap7.png", "snap8.png", "snap9.png"}));
    compareShots(root, shots(root));
}

void TestNotices::noticeOfAnEarlierRunOnMako()
{
    const QImage background = testPattern(QSize(640, 480));
    SwaySession session(background);
    QVERIFY2(session.isReady(), qPrintable(session.whyNot()));
    const QImage reference = session.grab(); // no notice on the screen
    QCOMPARE(reference.size(), background.size());

    DeviceFixture root;
    StandIns standIns(root.path());
    QProcessEnvironment env = withShowQ(standIns.environment(session.environment()));
    env.insert(QStringLiteral("VISTREL_ROOT"), root.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    const QString between = root.file(QStringLiteral("/between.png"));
    const ProgramRun run =
        runProgram({"dbus-run-session", "--", support + "notification-session", "mako", "sh", "-c",
                    backToBack("grim \"$1\""), bin("vistrel"), between},
                   env, 90000, root.path());
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(!canNotify() || QImage(between, "PNG").convertToFormat(QImage::Format_RGB32) !=
                                 reference.convertToFormat(QImage::Format_RGB32),
             "mako showed no notice after the first run");
    const QStringList names = shots(root);
    QCOMPARE(names, (QStringList{"snap6.png", "snap7.png", "snap8.png", "snap9.png"}));
    for (const QString &name : names.mid(1)) {
        const QImage shot(root.file(phone + name), "PNG");
        QVERIFY2(shot.convertToFormat(QImage::Format_RGB32) ==
                     reference.convertToFormat(QImage::Format_RGB32),
                 qPrintable(name));
    }
}

void TestNotices::openFolderAction_data()
{
    QTest::addColumn<bool>("fileManager"); // one is on the session bus
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("label"); // the action's, in the menu
    QTest::newRow("the file manager shows the last file") << true << "english.lng"
                                                          << "Open folder";
    QTest::newRow("xdg-open opens the folder") << false << "english.lng"
                                               << "Open folder";
    QTest::newRow("in the run's language") << true << "espanol.lng"
                                           << "Abrir carpeta";
}

void TestNotices::openFolderAction()
{
    QFETCH(bool, fileManager);
    QFETCH(QString, language);
    QFETCH(QString, label);
    if (!canNotify())
        QSKIP("without notify-send the notice is only printed: it has no action");
    // The user picks "Open folder" from dunst's menu while the notice is up.
    DeviceFixture root;
    root.installShippedPacks();
    root.setLanguage(language);
    StandIns standIns(root.path());
    const QString opened = root.file(QStringLiteral("/opened"));
    QProcessEnvironment env = withShowQ(environment(root, standIns));
    env.insert(QStringLiteral("NOTIFICATION_MENU"), QStringLiteral("open"));
    env.insert(QStringLiteral("NOTIFICATION_LABEL"), label);
    // Without a file manager, xdg-open starts the desktop's handler of
    // folders, this one of the test's.
    QTemporaryDir home;
    const QString handler = home.filePath(QStringLiteral("record-folder"));
    TempRoot::writeFile(handler,
                        "#!/bin/sh\nprintf '%s\\n' \"$1\" >>\"" + opened.toUtf8() + "\"\n");
    QFile::setPermissions(handler, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(home.filePath(QStringLiteral("data/applications")));
    TempRoot::writeFile(home.filePath(QStringLiteral("data/applications/record-folder.desktop")),
                        "[Desktop Entry]\nType=Application\nName=Record\nMimeType=inode/"
                        "directory;\nExec=" +
                            handler.toUtf8() + " %f\n");
    TempRoot::writeFile(home.filePath(QStringLiteral("mimeapps.list")),
                        "[Default Applications]\ninode/directory=record-folder.desktop\n");
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    // A bus whose only services are the test's, where there is no file
    // manager: the machine's may be started on demand (nautilus is, where
    // GNOME is installed), and one that cannot show anything headless still
    // answers.
    const QString bus = home.filePath(QStringLiteral("bus.conf"));
    TempRoot::writeFile(bus, "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                             "<auth>EXTERNAL</auth><servicedir>" +
                                 home.filePath(QStringLiteral("services")).toUtf8() +
                                 "</servicedir><policy context=\"default\"><allow "
                                 "send_destination=\"*\" eavesdrop=\"true\"/><allow "
                                 "eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    const QString script =
        QStringLiteral("%1\"$0\" -n 2 -d 1 || exit 1\ndunstctl context\n"
                       "for i in $(seq 200); do [ -s \"$1\" ] && exit 0; sleep 0.05; done\n"
                       "exit 1\n")
            .arg(fileManager ? QStringLiteral("\"$2\" \"$1\" & until dbus-send --session "
                                              "--dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                              "--print-reply org.freedesktop.DBus.NameHasOwner "
                                              "string:org.freedesktop.FileManager1 | grep -q "
                                              "true; do sleep 0.05; done\n")
                             : QString());
    const ProgramRun run =
        runProgram(QStringList{"dbus-run-session"} +
                       (fileManager ? QStringList() : QStringList{"--config-file=" + bus}) +
                       QStringList{"--", support + "notification-session", "dunst", "sh", "-c",
                                   script, bin("vistrel"), opened, support + "file-manager"},
                   env, 90000, root.path());
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QString folder = QFileInfo(root.file(phone)).canonicalFilePath();
    const QStringList got =
        QString::fromUtf8(TempRoot::readFile(opened)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(got.size(), 1);
    if (fileManager)
        QCOMPARE(QUrl(got.first()).toLocalFile(), folder + QStringLiteral("/snap7.png"));
    else
        QCOMPARE(got.first(), folder);
}

QTEST_GUILESS_MAIN(TestNotices)
#include "tst_notices.moc"
