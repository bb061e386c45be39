// The progress of a running series as a desktop user sees it: the real
// program on a real X display and a real session bus, with a recording
// notification service or Debian's own notification servers.
#include "ShownPath.h"

#include "DeviceFixture.h"
#include "ProgramRun.h"
#include "RunTestCase.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

class TestProgress : public RunTestCase
{
    Q_OBJECT

private slots:
    void progressOfARun_data();
    void progressOfARun();
    void unchangedShotsCounted();
    void stopFromTheNotification_data();
    void stopFromTheNotification();
    void realNotificationServers_data();
    void realNotificationServers();
    void notificationServerThatNeverAnswers();
    void serverSlowToWithdraw();
};

void TestProgress::progressOfARun_data()
{
    QTest::addColumn<QString>("pack");
    QTest::addColumn<QString>("summary"); // with %1 and %2
    QTest::addColumn<QString>("saved");   // with %1
    QTest::addColumn<QString>("next");    // without the time
    QTest::addColumn<QString>("stop");

    QTest::newRow("Russian") << "russian.lng"
                             << "Снято %1 из %2"
                             << "Сохранено: %1"
                             << "Следующий снимок в "
                             << "Остановить";
    QTest::newRow("Chinese") << "chinese.lng"
                             << "已截取 %1 / %2 张"
                             << "已保存：%1"
                             << "下一张："
                             << "停止";
    QTest::newRow("pack without progress texts") << "old.lng"
                                                 << "%1 of %2 screenshots taken"
                                                 << "Saved %1"
                                                 << "Next one at "
                                                 << "Stop";
}

void TestProgress::progressOfARun()
{
    QFETCH(QString, pack);
    QFETCH(QString, summary);
    QFETCH(QString, saved);
    QFETCH(QString, next);
    QFETCH(QString, stop);

    DeviceFixture root;
    root.installShippedPacks();
    root.writePack(QStringLiteral("old.lng"), "[LANGUAJE]\nSMENU = Go\n");
    root.setLanguage(pack);
    StandIns standIns(root.path());
    const QString log = root.file(QStringLiteral("/notifications.log"));
    QProcess run;
    startOnBus(run, root, standIns, log, {}, {"--shots", "3", "--interval", "2.5"});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);

    // Shown at the start and after each shot but the last, and closed
    // before each shot, so that no picture shows it. Each one shown again
    // replaces the one withdrawn, so that it keeps its id where the server
    // allows.
    const QList<QJsonObject> got = calls(log);
    QCOMPARE(got.size(), 6);
    const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    const qint64 first = got.first().value("id").toInteger();
    QVERIFY(first != 0);
    for (int taken = 0; taken < 3; ++taken) {
        const QJsonObject notify = got.at(2 * taken);
        QCOMPARE(notify.value("call").toString(), QStringLiteral("Notify"));
        QCOMPARE(notify.value("app").toString(), QStringLiteral("Vistrel"));
        QCOMPARE(notify.value("replaces").toInteger(), taken == 0 ? 0 : first);
        QCOMPARE(notify.value("id").toInteger(), first);
        QCOMPARE(notify.value("summary").toString(), summary.arg(taken).arg(3));
        QCOMPARE(notify.value("actions").toArray(), QJsonArray({"stop", stop}));
        QStringList lines = notify.value("body").toString().split(QLatin1Char('\n'));
        if (taken > 0) {
            // The file as the user would look for it, on one line.
            const QString file = root.file(phone + QStringLiteral("snap%1.png").arg(5 + taken));
            const QString shown = ShownPath::of(file);
            QVERIFY2(shown.size() <= 48 &&
                         shown.endsWith(QStringLiteral("/snapshot/snap%1.png").arg(5 + taken)),
                     qPrintable(shown));
            QCOMPARE(lines.takeFirst(), saved.arg(shown));
        }
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(next), qPrintable(lines.first()));
        QVERIFY(clock.match(lines.first().mid(next.size())).hasMatch());
        const QJsonObject close = got.at(2 * taken + 1);
        QCOMPARE(close.value("call").toString(), QStringLiteral("CloseNotification"));
        QCOMPARE(close.value("id"), notify.value("id"));
    }
    // The completion notice is the handset's, as before.
    QCOMPARE(notice(standIns), noticeOf(3));
    QCOMPARE(shots(root), (QStringList{"snap6.png", "snap7.png", "snap8.png"}));
}

void TestProgress::unchangedShotsCounted()
{
    // The screen stands still: the second shot is unchanged, and from then
    // on the progress says how many of each (in English: no pack has
    // these texts yet).
    DeviceFixture root;
    root.writePack(QStringLiteral("old.lng"), "[LANGUAJE]\nSMENU = Go\n");
    root.setLanguage(QStringLiteral("old.lng"));
    StandIns standIns(root.path());
    const QString log = root.file(QStringLiteral("/notifications.log"));
    QProcess run;
    startOnBus(run, root, standIns, log, {},
               {"--shots", "3", "--interval", "2.5", "--skip-unchanged"});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);
    const QList<QJsonObject> got = calls(log);
    QCOMPARE(got.size(), 6);
    QCOMPARE(got.at(2).value("body").toString().section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("Saved ") +
                 ShownPath::of(root.file(phone + QStringLiteral("snap6.png"))));
    QCOMPARE(got.at(4).value("summary").toString(), QStringLiteral("2 of 3 screenshots taken"));
    QCOMPARE(got.at(4).value("body").toString().section(QLatin1Char('\n'), 0, 1),
             QStringLiteral("Unchanged: not saved\n1 saved, 1 unchanged"));
    QCOMPARE(shots(root), QStringList{"snap6.png"});
}

void TestProgress::stopFromTheNotification_data()
{
    QTest::addColumn<QStringList>("server");
    QTest::newRow("Stop on the one shown") << QStringList{"--stop-after", "1"};
    // Picked before it was withdrawn, told after it came back under an id
    // of its own.
    QTest::newRow("Stop on the first one, late, each with an id of its own")
        << QStringList{"--stop-after", "1", "--on-first", "--new-ids"};
}

void TestProgress::stopFromTheNotification()
{
    QFETCH(QStringList, server);
    DeviceFixture root;
    StandIns standIns(root.path());
    const QString log = root.file(QStringLiteral("/notifications.log"));
    QProcess run;
    startOnBus(run, root, standIns, log, server, {"--shots", "3", "--interval", "3"});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(shots(root), QStringList{"snap6.png"});
    compareShots(root, shots(root));
    QCOMPARE(counter(root), 6);
    QCOMPARE(notice(standIns), noticeOf(1));
    QCOMPARE(calls(log).last().value("call").toString(), QStringLiteral("CloseNotification"));
}

void TestProgress::realNotificationServers_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("stop"); // how the user picks Stop, if at all
    QTest::addColumn<bool>("late");    // Stop picked on the first one shown, late
    QTest::newRow("dunst") << "dunst" << QString() << false;
    QTest::newRow("dunst, Stop from its menu") << "dunst"
                                               << "dunstctl context" << false;
    QTest::newRow("dunst, Stop picked once it was shown again") << "dunst"
                                                                << "dunstctl context" << true;
    QTest::newRow("xfce4-notifyd") << "xfce4-notifyd" << QString() << false;
    QTest::newRow("xfce4-notifyd, Stop from its button")
        << "xfce4-notifyd" << VISTREL_SOURCE_DIR "/tests/support/click-stop" << false;
}

void TestProgress::realNotificationServers()
{
    QFETCH(QString, server);
    QFETCH(QString, stop);
    QFETCH(bool, late);
    const bool stopped = !stop.isEmpty();
    // Debian's own notification servers draw the progress on the X display
    // that the run takes pictures of: it is shown between the shots, and in
    // none of them. dunst tells only the connection that showed it of the
    // Stop picked in its menu. Stop is picked while the notification is
    // shown again after the first shot; or, late, in a menu opened on the
    // first one shown, once that was withdrawn for the shot and shown again
    // (dunst tells no Stop on a notification that is not shown).
    DeviceFixture root;
    StandIns standIns(root.path());
    const QString between = root.file(QStringLiteral("/between.png"));
    const QString script =
        QStringLiteral("\"$0\" -n 3 -d 3 & run=$!\n") +
        (late
             ? QStringLiteral("until [ \"$(dunstctl count displayed)\" = 1 ]; do sleep 0.05; done\n"
                              "%1\n")
                   .arg(stop)
             : QString()) +
        QStringLiteral("sleep 1.5; import -window root PNG24:\"$1\"\n") +
        (stopped && !late ? QStringLiteral("sleep 3; %1\n").arg(stop) : QString()) +
        QStringLiteral("wait $run\n");
    QProcessEnvironment environment = this->environment(root, standIns);
    if (late)
        environment.insert(QStringLiteral("PICK_STOP"), QStringLiteral("late"));
    const ProgramRun run =
        runProgram({"dbus-run-session", "--",
                    QStringLiteral(VISTREL_SOURCE_DIR "/tests/support/notification-session"),
                    server, "sh", "-c", script, bin("vistrel"), between},
                   environment, 60000, root.path());
    if (run.exitCode == 97)
        QFAIL(run.err.constData());
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QImage shown = QImage(between, "PNG").convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), screen->expected().size());
    QVERIFY2(shown != screen->expected(), "the server showed no notification between the shots");
    QCOMPARE(shots(root).size(), stopped ? 1 : 3);
    compareShots(root, shots(root));
    QCOMPARE(notice(standIns), noticeOf(stopped ? 1 : 3));
}

void TestProgress::notificationServerThatNeverAnswers()
{
    // The first shot comes after its wait, not after the server's silence.
    DeviceFixture root;
    StandIns standIns(root.path());
    const QString log = root.file(QStringLiteral("/notifications.log"));
    QProcess run;
    const QDateTime begun = QDateTime::currentDateTime();
    startOnBus(run, root, standIns, log, {"--never-answer"}, {"--shots", "2", "--interval", "2.5"});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(shots(root), (QStringList{"snap6.png", "snap7.png"}));
    const qint64 firstShotMs =
        begun.msecsTo(QFileInfo(root.file(phone + "snap6.png")).lastModified());
    // A wait for the server's first answer (3 s) would bring it past 5.5 s.
    QVERIFY2(firstShotMs < 4500, qPrintable(QString::number(firstShotMs)));
    QCOMPARE(calls(log).first().value("call").toString(), QStringLiteral("Notify"));
}

void TestProgress::serverSlowToWithdraw()
{
    // A server that takes its notification off the screen later than the
    // run gives it (1 s) before the shot: each shot waits for its word.
    DeviceFixture root;
    StandIns standIns(root.path());
    const QString log = root.file(QStringLiteral("/notifications.log"));
    QProcess run;
    startOnBus(run, root, standIns, log, {"--closed-after", "1200", root.file(phone)},
               {"--shots", "3", "--interval", "2.5"});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(shots(root), (QStringList{"snap6.png", "snap7.png", "snap8.png"}));
    QList<int> before; // the shots taken before each notification was closed
    for (const QJsonObject &call : calls(log)) {
        if (call.value("call").toString() == QStringLiteral("NotificationClosed"))
            before.append(call.value("shots").toInt());
    }
    QCOMPARE(before, (QList<int>{0, 1, 2}));
}

QTEST_GUILESS_MAIN(TestProgress)
#include "tst_progress.moc"
