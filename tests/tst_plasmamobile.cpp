// Vistrel on Plasma Mobile: its phone shell on a headless KWin, held upright,
// sideways and turned while the window shows, touched through KWin's fake
// input. The window fills the area KWin leaves between the shell's bars,
// every control a finger must hit is at least a finger's height, and a run
// started with taps alone takes the picture Spectacle takes of the same
// screen.
#include "HeadlessDesktop.h"
#include "PhoneScript.h"
#include "TempRoot.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cstring>

namespace {

// What KWin's scripting printed into its log under `tag`: the area between
// the shell's bars ("area") and Vistrel's window ("window"), as rectangles
// in logical pixels.
QRect printed(const QByteArray &kwinLog, const QByteArray &tag, const QByteArray &what)
{
    return rectOf(said(kwinLog, "js: " + tag + ' ' + what).value(0));
}

// Whether the picture in the file `shot` is `screen`, the picture of the
// same screen taken later, with a message where it is not. The shell shows
// the time twice (its top bar, its home screen): `minutes` holds the
// clock's minute before and after the two, a line each.
QByteArray unlike(const QString &shot, const QImage &screen, const QByteArray &minutes)
{
    const QImage picture = QImage(shot).convertToFormat(QImage::Format_RGB32);
    if (picture.size() != screen.size())
        return "the picture is " + QByteArray::number(picture.width()) + "x" +
               QByteArray::number(picture.height());
    int first = -1, last = -1;
    for (int y = 0; y < picture.height(); ++y) {
        if (std::memcmp(picture.constScanLine(y), screen.constScanLine(y),
                        picture.bytesPerLine()) != 0) {
            first = first < 0 ? y : first;
            last = y;
        }
    }
    if (first < 0)
        return QByteArray();
    const QByteArrayList both = minutes.trimmed().split('\n');
    return "the pictures differ in rows " + QByteArray::number(first) + " to " +
           QByteArray::number(last) +
           (both.size() == 2 && both[0] == both[1] ? QByteArray()
                                                   : QByteArray(", and the minute turned"));
}

// fresh_minute, for the session's scripts: waits until the clock's minute
// is less than half gone, so that a run and the picture to compare its
// shots with, which take some seconds, see the same time.
const QString freshMinute =
    QStringLiteral("fresh_minute() { while [ \"$(date +%S)\" -ge 30 ]; do sleep 1; done; }\n");

// What the session's scripts need: KWin's fake input for a finger, the
// accessibility bus, and the installed program's entries, for KWin.
QStringList touchedBy(HeadlessDesktop &phone)
{
    return {QStringLiteral("PHONE_TOUCH=") + phone.program(QStringLiteral("touch_input")),
            QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"),
            // KWin gives its pictures to the installed program.
            QStringLiteral("XDG_DATA_DIRS=") + phone.installed() +
                QStringLiteral("/share:/usr/share")};
}

} // namespace

class TestPlasmaMobile : public QObject
{
    Q_OBJECT

private slots:
    void onPlasmaMobile_data();
    void onPlasmaMobile();
    void progressOnPlasma_data();
    void progressOnPlasma();
    void listScrollsByDrag();
    void everyRowInReach();
};

void TestPlasmaMobile::onPlasmaMobile_data()
{
    QTest::addColumn<QString>("output"); // in pixels, at scale 2
    QTest::addColumn<bool>("turned");    // turned left while the window shows
    QTest::newRow("upright") << "720x1440" << false;
    QTest::newRow("sideways") << "1440x720" << false;
    QTest::newRow("turned while shown") << "720x1440" << true;
}

void TestPlasmaMobile::onPlasmaMobile()
{
    QFETCH(QString, output);
    QFETCH(bool, turned);
    const QSize pixels(output.section(QLatin1Char('x'), 0, 0).toInt(),
                       output.section(QLatin1Char('x'), 1, 1).toInt());
    const QSize screen = (turned ? pixels.transposed() : pixels) / 2;

    HeadlessDesktop phone(QStringLiteral("plasma-mobile-session"));
    // KWin's own view of the screen: its scripting prints the area a
    // maximised window gets and Vistrel's window, under a tag.
    const QString script = freshMinute + QString::fromUtf8(R"sh(d="$2"
kwin() {
    cat >"$1/$2.js" <<JS
var a = workspace.clientArea(KWin.MaximizeArea, workspace.activeScreen, workspace.currentDesktop);
print("$2 area", a.x, a.y, a.width, a.height);
var all = workspace.clientList();
for (var i = 0; i < all.length; ++i) {
    var g = all[i].frameGeometry;
    if (all[i].resourceClass == "org.vistrel.Vistrel")
        print("$2 window", g.x, g.y, g.width, g.height);
}
JS
    id=$(gdbus call --session --dest org.kde.KWin --object-path /Scripting \
        --method org.kde.kwin.Scripting.loadScript "$1/$2.js" "$2" | tr -dc 0-9)
    gdbus call --session --dest org.kde.KWin --object-path "/$id" --method org.kde.kwin.Script.run >/dev/null
}
"$0/bin/vistrel" 2>"$1/err" & app=$!
"$d" wait vistrel 1 || { echo "no window"; exit 3; }
n=0; until "$d" origin >/dev/null || [ $n -gt 50 ]; do sleep 0.2; n=$((n+1)); done
if [ -n "$TURN" ]; then
    kwin "$1" before
    kscreen-doctor output.1.rotation.left >/dev/null 2>&1
    n=0; until [ "$("$d" windows vistrel | grep -c "\"width\": $TURN")" -gt 0 ] || [ $n -gt 50 ]; do
        sleep 0.2; n=$((n+1))
    done
    sleep 1
fi
kwin "$1" shown
echo "main $("$d" windows vistrel)"
)sh") + phoneTour + QString::fromUtf8(R"sh("$d" tap vistrel Options; sleep 1
fresh_minute
date +%H:%M >"$1/minute"
"$d" tap-highlight
wait $app
spectacle -b -n -f -o "$1/spectacle.png"
date +%H:%M >>"$1/minute"
)sh");
    QStringList environment = touchedBy(phone) << QStringLiteral("PHONE_OUTPUT=") + output;
    if (turned)
        environment << QStringLiteral("TURN=%1").arg(screen.width());
    const PhoneScript shell(phone, script, environment, 300000);
    const ProgramRun &run = shell.run;
    if (run.exitCode == HeadlessDesktop::notUp)
        QFAIL(run.err.constData());
    QVERIFY(run.exitCode == 0);
    // KWin took the pictures for the installed program itself.
    QCOMPARE(ProgramRun::oursIn(TempRoot::readFile(phone.file(QStringLiteral("err")))),
             QByteArrayList());
    const QByteArray kwinLog = TempRoot::readFile(phone.file(QStringLiteral("session/kwin.log")));

    // The window fills the area between the shell's bars, which leave some
    // of the screen; turned, it fills the new one.
    const QRect area = printed(kwinLog, "shown", "area");
    QVERIFY2(!area.isEmpty(), kwinLog.constData());
    QCOMPARE(printed(kwinLog, "shown", "window"), area);
    QVERIFY(QRect(QPoint(), screen).contains(area));
    QVERIFY(area.size() != screen);
    if (turned) {
        const QRect before = printed(kwinLog, "before", "area");
        QCOMPARE(printed(kwinLog, "before", "window"), before);
        QCOMPARE(before.width(), screen.height());
    }
    qInfo("%dx%d between the bars, at %d,%d", area.width(), area.height(), area.x(), area.y());

    const QRect window(QPoint(), area.size());
    // The run the taps started took its picture of the whole screen, once
    // the window had gone: Spectacle's of the same screen.
    const QDir pictures(phone.file(QStringLiteral("session/home/Pictures/Vistrel")));
    const QStringList shots = pictures.entryList({QStringLiteral("snap*.png")}, QDir::Files);
    QCOMPARE(shots.size(), 1);
    const QImage reference =
        QImage(phone.file(QStringLiteral("spectacle.png"))).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(reference.size(), screen * 2);
    const QByteArray differs = unlike(pictures.filePath(shots[0]), reference,
                                      TempRoot::readFile(phone.file(QStringLiteral("minute"))));
    QVERIFY2(differs.isEmpty(), differs.constData());

    // Every control a finger hits, on each screen; last, so that a fault
    // in one leaves the picture checked.
    verifyTargets(run.out, window);
}

void TestPlasmaMobile::progressOnPlasma_data()
{
    QTest::addColumn<bool>("stopped"); // Stop pressed on the notification
    QTest::newRow("notification between the shots") << false;
    QTest::newRow("Stop on the notification") << true;
}

void TestPlasmaMobile::progressOnPlasma()
{
    QFETCH(bool, stopped);
    // Plasma's shell is the notification server: the progress between the
    // shots is its notification, with Stop on it, and in none of the shots.
    // Stop is pressed after the first shot. On the virtual output the
    // shell keeps its notification popups unmapped: Stop is pressed through
    // the popup's own action. The pictures are compared whole with
    // Spectacle's of the screen after the run.
    HeadlessDesktop phone(QStringLiteral("plasma-mobile-session"));
    const QString script =
        freshMinute + QString::fromUtf8(R"sh(d="$2"
fresh_minute
date +%H:%M >"$1/minute"
"$0/bin/vistrel" -n 3 -d 3 -o "$1/out" 2>"$1/err" & run=$!
)sh") +
        (stopped ? QStringLiteral("sleep 4; \"$d\" activate-unshown plasmashell Detener"
                                  " && echo \"Stop pressed\"\n")
                 : QString()) +
        QStringLiteral("wait $run\n"
                       "\"$d\" still; spectacle -b -n -f -o \"$1/after.png\"\n"
                       "date +%H:%M >>\"$1/minute\"\n");
    QVERIFY(QDir().mkpath(phone.file(QStringLiteral("out"))));
    const PhoneScript shell(phone, script, touchedBy(phone), 180000);
    const ProgramRun &run = shell.run;
    if (run.exitCode == HeadlessDesktop::notUp)
        QFAIL(run.err.constData());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(ProgramRun::oursIn(TempRoot::readFile(phone.file(QStringLiteral("err")))),
             QByteArrayList());
    QCOMPARE(run.out.contains("Stop pressed"), stopped);
    const QDir out(phone.file(QStringLiteral("out")));
    const QStringList shots = out.entryList(QDir::Files);
    QCOMPARE(shots.size(), stopped ? 1 : 3);
    const QImage after =
        QImage(phone.file(QStringLiteral("after.png"))).convertToFormat(QImage::Format_RGB32);
    const QByteArray minutes = TempRoot::readFile(phone.file(QStringLiteral("minute")));
    for (const QString &shot : shots) {
        const QByteArray differs = unlike(out.filePath(shot), after, minutes);
        QVERIFY2(differs.isEmpty(), qPrintable(shot + QLatin1String(": ") + differs));
    }
}

// A finger drawn up the count list moves its rows with it: rows below the
// fold come into sight, the list stays open, and a tap then chooses the row
// under the finger.
void TestPlasmaMobile::listScrollsByDrag()
{
    HeadlessDesktop phone(QStringLiteral("plasma-mobile-session"));
    const PhoneScript shell(
        phone,
        phoneStart +
            QStringLiteral("\"$d\" drag-list vistrel \"combo box\" 1 | sed 's/^/dragged /'\n"
                           "kill $app\n"),
        touchedBy(phone), 180000);
    const ProgramRun &run = shell.run;
    QVERIFY2(run.exitCode != HeadlessDesktop::notUp, run.err.constData());
    const QJsonObject dragged = QJsonDocument::fromJson(said(run.out, "dragged").value(0)).object();
    const auto names = [&dragged](const char *key) {
        QStringList found;
        for (const QJsonValue &row : dragged[QLatin1String(key)].toArray())
            found << row.toString();
        return found;
    };
    const QStringList before = names("before"), after = names("after");
    qInfo("shown before the drag: %s; after: %s", qPrintable(before.join(u' ')),
          qPrintable(after.join(u' ')));
    // The whole list does not fit: there is something to scroll to.
    QVERIFY(!before.isEmpty() && !before.contains(QStringLiteral("15screenshots")));
    QVERIFY2(!after.isEmpty(), "the drag closed the list");
    const QString tapped = dragged[QLatin1String("tapped")].toString();
    QVERIFY2(!tapped.isEmpty(), "no row came into sight");
    QVERIFY(after.contains(tapped) && !before.contains(tapped));
    QCOMPARE(dragged[QLatin1String("chose")].toString(), tapped);
}

// Each row of each list is tapped with a finger, upright, after the list
// has been dragged to it where it does not show whole.
void TestPlasmaMobile::everyRowInReach()
{
    HeadlessDesktop phone(QStringLiteral("plasma-mobile-session"));
    const PhoneScript shell(phone, phoneStart + phoneRows + QStringLiteral("kill $app\n"),
                            touchedBy(phone), 1200000);
    const ProgramRun &run = shell.run;
    QVERIFY2(run.exitCode != HeadlessDesktop::notUp, run.err.constData());
    const QRect window = mainWindow(run.out);
    QVERIFY(!window.isEmpty());
    verifyRows(run.out, window);
}

QTEST_GUILESS_MAIN(TestPlasmaMobile)
#include "tst_plasmamobile.moc"
