// Vistrel on GNOME, Debian's default desktop, as its users run it: a real
// GNOME Shell, headless, with its own portal backend and the permission
// store, each run in a session of its own, as an unprivileged user. GNOME
// asks the user once whether programs may take screenshots; a run takes that
// answer before its first wait, and one that was given before is kept to.
#include "CropDifference.h"
#include "DesktopArea.h"
#include "HeadlessDesktop.h"
#include "TempRoot.h"

#include <QDir>
#include <QImage>
#include <QtTest>

namespace {

const QString store =
    QStringLiteral("gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore "
                   "--object-path /org/freedesktop/impl/portal/PermissionStore "
                   "--method org.freedesktop.impl.portal.PermissionStore.");

const QByteArray asked = "vistrel: waiting for the desktop's question \"Allow Applications to "
                         "Take Screenshots?\" to be answered";

} // namespace

class TestGnome : public QObject
{
    Q_OBJECT

private slots:
    void permission_data();
    void permission();
    void questionLeftOpen_data();
    void questionLeftOpen();
    void parts_data();
    void parts();
};

void TestGnome::permission_data()
{
    QTest::addColumn<QString>("storedBefore"); // the store's answer, or none
    QTest::addColumn<QString>("keys");         // pressed at the question, if it comes
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said"); // what the run says, besides the question
    QTest::addColumn<QByteArray>("storedAfter");
    QTest::addColumn<bool>("linkedPictures"); // ~/Pictures is a link to another disk

    // The question's buttons: Deny has the focus, Allow is one Tab away.
    QTest::newRow("first run, allowed")
        << ""
        << "ff09 ff0d" << 0 << QByteArray() << QByteArray("yes") << false;
    QTest::newRow("first run, denied")
        << ""
        << "ff0d" << 1
        << QByteArray("vistrel: no screenshot can be taken: the desktop did not allow screenshots: "
                      "the desktop portal refused or failed the screenshot")
        << QByteArray("no") << false;
    QTest::newRow("allowed before") << "yes"
                                    << "" << 0 << QByteArray() << QByteArray("yes") << false;
    // GNOME writes its pictures into ~/Pictures: they are taken, and
    // removed, through the link.
    QTest::newRow("allowed before, Pictures on another disk")
        << "yes"
        << "" << 0 << QByteArray() << QByteArray("yes") << true;
    QTest::newRow("denied before")
        << "no"
        << "" << 1
        << QByteArray("vistrel: no screenshot can be taken: the desktop does not allow programs to "
                      "take screenshots: it was told so when it asked, and keeps that answer")
        << QByteArray("no") << false;
}

void TestGnome::permission()
{
    QFETCH(QString, storedBefore);
    QFETCH(QString, keys);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    QFETCH(QByteArray, storedAfter);
    QFETCH(bool, linkedPictures);

    HeadlessDesktop gnome(QStringLiteral("gnome-session"));
    const QString vistrel = gnome.program(QStringLiteral("vistrel"));
    QVERIFY(QDir().mkpath(gnome.file(QStringLiteral("out"))));
    QVERIFY(QDir().mkpath(gnome.file(QStringLiteral("device"))));
    const QString disk = gnome.file(QStringLiteral("disk"));
    if (linkedPictures) {
        const QString home = gnome.file(QStringLiteral("session/home"));
        QVERIFY(QDir().mkpath(disk));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.config")));
        QVERIFY(QFile::link(disk, home + QStringLiteral("/Pictures")));
        TempRoot::writeFile(home + QStringLiteral("/.config/user-dirs.dirs"),
                            "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n");
    }

    // The keys go to the question once it shows, again until it is answered:
    // the backend is started on demand and takes a moment to show it.
    const QString script =
        (storedBefore.isEmpty()
             ? QString()
             : store + QStringLiteral("SetPermission screenshot true screenshot '' \"['%1']\" "
                                      ">/dev/null\n")
                           .arg(storedBefore)) +
        QStringLiteral("VISTREL_ROOT=\"$1/device\" \"$0\" -q -n 2 -d 1 -o \"$1/out\" "
                       "2>\"$1/err\" & run=$!\n") +
        (keys.isEmpty()
             ? QString()
             : QStringLiteral("n=0; until grep -q question \"$1/err\" || [ $n -gt 100 ]; do "
                              "sleep 0.1; n=$((n+1)); done\n"
                              "while kill -0 $run 2>/dev/null && ! %1Lookup screenshot screenshot "
                              ">/dev/null 2>&1; do sleep 1.5; \"$2\" %3; done\n")
                   .arg(store, keys)) +
        QStringLiteral("wait $run; status=$?\n") + store +
        QStringLiteral("Lookup screenshot screenshot\nexit $status\n");
    const ProgramRun run =
        gnome.run(script, {vistrel, gnome.path(), gnome.support(QStringLiteral("press-keys"))});
    if (run.exitCode == HeadlessDesktop::notUp)
        QFAIL(run.err.constData());

    const QByteArray err = TempRoot::readFile(gnome.file(QStringLiteral("err")));
    QByteArrayList ours = ProgramRun::oursIn(err);
    QVERIFY2((ours.removeAll(asked) == 1) == storedBefore.isEmpty(), err.constData());
    QVERIFY2(ours == (said.isEmpty() ? QByteArrayList() : QByteArrayList{said}), err.constData());
    QVERIFY2(run.exitCode == exitCode, (run.err + err).constData());
    const QStringList shots = exitCode == 0 ? QStringList{"snap1.png", "snap2.png"} : QStringList();
    QCOMPARE(QDir(gnome.file(QStringLiteral("out"))).entryList(QDir::Files), shots);
    QCOMPARE(QDir(disk).entryList(QDir::Files), QStringList());
    QVERIFY2(run.out.contains("{'': ['" + storedAfter + "']}"), run.out.constData());
}

void TestGnome::questionLeftOpen_data()
{
    QTest::addColumn<bool>("grantedBetween"); // allowed in the store before the second run
    // As testers did: the question of the first run is still up.
    QTest::newRow("allowed another way meanwhile") << true;
    // The first run's question swallows no answer of the second's.
    QTest::newRow("asked again") << false;
}

// A run that nobody answers, stopped once the portal has given up on its
// question (after 25 s), leaves the question up: nothing but an answer takes
// it down. The next run waits until it is answered, asks its own question
// where the answer did not count, and its pictures are the desktop's.
void TestGnome::questionLeftOpen()
{
    QFETCH(bool, grantedBetween);

    HeadlessDesktop gnome(QStringLiteral("gnome-session"));
    const QString vistrel = gnome.program(QStringLiteral("vistrel"));
    for (const char *folder : {"reference", "first", "out", "device"})
        QVERIFY(QDir().mkpath(gnome.file(QLatin1String(folder))));
    const QString allow = store + QStringLiteral("SetPermission screenshot true screenshot '' "
                                                 "\"['yes']\" >/dev/null\n");
    // The keys that answer Allow are pressed only while a question is up:
    // the shell shows an indicator for 5 s after each press.
    const QString script =
        QStringLiteral(
            "export VISTREL_ROOT=\"$1/device\"\n"
            "waitfor() { n=0; until grep -q \"$2\" \"$1\" || [ $n -gt 300 ]; do "
            "sleep 0.1; n=$((n+1)); done; }\n"
            "up() { gdbus call --session --dest org.gnome.Shell --object-path "
            "/org/freedesktop/portal/desktop/request --method "
            "org.freedesktop.DBus.Introspectable.Introspect | grep -q 'node name='; }\n"
            "\"$0\" -q -n 1 -d 1 -o \"$1/first\" 2>\"$1/first-err\" & first=$!\n"
            "waitfor \"$1/first-err\" question; sleep 27; \"$0\" --stop; wait $first\n") +
        (grantedBetween ? allow : QString()) +
        QStringLiteral(
            "\"$0\" -q -n 2 -d 8 -o \"$1/out\" 2>\"$1/err\" & run=$!\n"
            "waitfor \"$1/err\" pictures\n"
            "while kill -0 $run 2>/dev/null; do if up && sleep 1 && up; then \"$2\" ff09 "
            "ff0d; fi; sleep 0.5; done\n"
            "wait $run; status=$?\n") +
        store +
        QStringLiteral("Lookup screenshot screenshot\n"
                       // The desktop once no question is up, nor the indicator.
                       "while up; do \"$2\" ff09 ff0d; sleep 0.5; done; sleep 6\n") +
        allow + QStringLiteral("\"$0\" -q -n 1 -d 1 -o \"$1/reference\" || exit 3\nexit $status\n");
    const ProgramRun run = gnome.run(
        script, {vistrel, gnome.path(), gnome.support(QStringLiteral("press-keys"))}, {}, 240000);
    if (run.exitCode == HeadlessDesktop::notUp)
        QFAIL(run.err.constData());

    const QImage reference = QImage(gnome.file(QStringLiteral("reference/snap1.png")))
                                 .convertToFormat(QImage::Format_RGB32);
    QCOMPARE(reference.size(), QSize(1280, 720));
    const QDir out(gnome.file(QStringLiteral("out")));
    const QByteArray err = TempRoot::readFile(gnome.file(QStringLiteral("err")));
    QVERIFY2(out.entryList(QDir::Files) == (QStringList{"snap1.png", "snap2.png"}),
             (err + run.out).constData());
    // The whole desktop but the top bar's clock, which may turn meanwhile.
    const QRect clock(560, 0, 160, 32);
    for (const QString &shot : out.entryList(QDir::Files)) {
        const QImage picture = QImage(out.filePath(shot)).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(picture.size(), reference.size());
        int differ = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                differ += !clock.contains(x, y) && picture.pixel(x, y) != reference.pixel(x, y);
        }
        QVERIFY2(differ == 0,
                 qPrintable(QStringLiteral("%1: %2 pixels differ").arg(shot).arg(differ)));
    }
    QVERIFY2(run.exitCode == 0,
             (QByteArray::number(run.exitCode) + " " + err + run.err.right(500)).constData());
    QVERIFY2(err.contains("vistrel: waiting for the question the desktop shows to be answered: "
                          "it would be in the pictures"),
             err.constData());
    QVERIFY2(run.out.contains("{'': ['yes']}"), run.out.constData());
}

void TestGnome::parts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QRect>("area"); // of gnome-screenshot's picture in snap1.png; null for none
    QTest::addColumn<QByteArrayList>("said"); // Vistrel's lines on standard error, or its output

    QTest::newRow("--list-monitors")
        << QStringList{"--list-monitors"} << 0 << QRect()
        << QByteArrayList{"Meta-0 0,0 1280x720 1", "Meta-1 1280,0 1280x720 1"};
    QTest::newRow("the first monitor") << QStringList{"-q", "--monitor", "Meta-0"} << 0
                                       << QRect(0, 0, 1280, 720) << QByteArrayList();
    QTest::newRow("the second monitor") << QStringList{"-q", "--monitor", "Meta-1"} << 0
                                        << QRect(1280, 0, 1280, 720) << QByteArrayList();
    QTest::newRow("a region across both") << QStringList{"-q", "-g", "1200,100 200x150"} << 0
                                          << QRect(1200, 100, 200, 150) << QByteArrayList();
    // The portal's picture has no pointer: the run says so once.
    QTest::newRow("the pointer")
        << QStringList{"-c"} << 0 << QRect(0, 0, 2560, 720)
        << QByteArrayList{"vistrel: the portal source cannot show the pointer: the pictures are "
                          "without it"};
    QTest::newRow("a monitor that is not there")
        << QStringList{"--monitor", "HDMI-1"} << 2 << QRect()
        << QByteArrayList{"vistrel: there is no monitor HDMI-1: its monitors are Meta-0, Meta-1"};
}

// GNOME Shell with two monitors side by side: the portal's picture is of the
// whole desktop, and a monitor or a region is the same crop of
// gnome-screenshot's picture, but for the clock.
void TestGnome::parts()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QRect, area);
    QFETCH(QByteArrayList, said);

    HeadlessDesktop gnome(QStringLiteral("gnome-session"));
    const QString vistrel = gnome.program(QStringLiteral("vistrel"));
    QVERIFY(QDir().mkpath(gnome.file(QStringLiteral("out"))));
    QVERIFY(QDir().mkpath(gnome.file(QStringLiteral("device"))));
    if (arguments.first() != QLatin1String("--list-monitors"))
        arguments << QStringList{"-n", "1", "-d", "0", "-o", gnome.file(QStringLiteral("out"))};
    // Allowed before; the shot once the desktop is still (the shell's
    // first banner gone): gnome-screenshot's picture the same twice.
    const QString script =
        store + QStringLiteral("SetPermission screenshot true screenshot '' \"['yes']\" "
                               ">/dev/null\n"
                               "dir=$1; shift\n"
                               "n=0; gnome-screenshot -f \"$dir/before.png\"\n"
                               "until sleep 2; gnome-screenshot -f \"$dir/reference.png\"; "
                               "cmp -s \"$dir/before.png\" \"$dir/reference.png\" || "
                               "[ $n -gt 30 ]; do mv \"$dir/reference.png\" \"$dir/before.png\"; "
                               "n=$((n+1)); done; sleep 2\n"
                               "VISTREL_ROOT=\"$dir/device\" \"$0\" \"$@\" >\"$dir/said\" "
                               "2>\"$dir/err\"\n");
    const ProgramRun run = gnome.run(script, QStringList{vistrel, gnome.path()} + arguments,
                                     {QStringLiteral("GNOME_SESSION_MONITORS=2")});
    if (run.exitCode == HeadlessDesktop::notUp)
        QFAIL(run.err.constData());
    const QByteArray err = TempRoot::readFile(gnome.file(QStringLiteral("err")));
    QVERIFY2(run.exitCode == exitCode, (err + run.err.right(1000)).constData());
    const QStringList shots = QDir(gnome.file(QStringLiteral("out"))).entryList(QDir::Files);
    if (area.isNull()) {
        const QByteArray out = TempRoot::readFile(gnome.file(QStringLiteral("said")));
        QCOMPARE(exitCode == 0 ? out.trimmed().split('\n') : ProgramRun::oursIn(err), said);
        QCOMPARE(shots, QStringList());
        return;
    }
    QCOMPARE(ProgramRun::oursIn(err), said);
    const QString whole = gnome.file(QStringLiteral("reference.png"));
    QCOMPARE(QImage(whole).size(), QSize(2560, 720));
    QCOMPARE(shots, QStringList{"snap1.png"});
    // The top bar's clock, which may turn meanwhile, is left out.
    QString why;
    const QRect differ = cropDifference(gnome.file(QStringLiteral("out/snap1.png")), whole, area,
                                        &why, QRect(560, 0, 160, 32));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY2(differ.isNull(),
             qPrintable(QStringLiteral("snap1.png differs from gnome-screenshot's picture in ") +
                        DesktopArea::spelt(differ)));
}

QTEST_GUILESS_MAIN(TestGnome)
#include "tst_gnome.moc"
