// Vistrel on GNOME, Debian's default desktop, as its users run it: a real
// GNOME Shell, headless, with its own portal backend and the permission
// store, each run in a session of its own, as an unprivileged user. GNOME
// asks the user once whether programs may take screenshots; a run takes that
// answer before its first wait, and one that was given before is kept to.
#include "HeadlessDesktop.h"
#include "TempRoot.h"

#include <QDir>
#include <QtTest>

namespace {

const QByteArray asked = "vistrel: waiting for the desktop's question \"Allow Applications to "
                         "Take Screenshots?\" to be answered";

} // namespace

class TestGnome : public QObject
{
    Q_OBJECT

private slots:
    void permission_data();
    void permission();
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

    const QString store =
        QStringLiteral("gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore "
                       "--object-path /org/freedesktop/impl/portal/PermissionStore "
                       "--method org.freedesktop.impl.portal.PermissionStore.");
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

QTEST_GUILESS_MAIN(TestGnome)
#include "tst_gnome.moc"
