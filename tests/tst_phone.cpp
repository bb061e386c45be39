// Vistrel on a phone: when its screens fill a phone shell's screen, and how
// they do on a real one, phosh on phoc, held upright and sideways: the
// window between the shell's bars, every control a finger must hit at least
// a finger's height, and a run started with taps alone.
#include "DeviceFixture.h"
#include "HeadlessDesktop.h"
#include "PhoneScript.h"
#include "ScreenForm.h"
#include "TempRoot.h"
#include "Xvfb.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QSet>
#include <QtTest>

namespace {

// Where phosh's clock is in `picture`: the white of its figures in the
// middle of the top bar (32 pixels high at scale 2), and the shading around
// them. Empty where it shows none.
QRect clockIn(const QImage &picture)
{
    const int bar = std::min(64, picture.height());
    QRect clock;
    for (int y = 0; y < bar; ++y) {
        for (int x = picture.width() / 4; x < picture.width() * 3 / 4; ++x) {
            if (picture.pixel(x, y) == qRgb(255, 255, 255))
                clock |= QRect(x, y, 1, 1);
        }
    }
    return clock.isEmpty() ? clock
                           : clock.adjusted(-4, -4, 4, 4) & QRect(0, 0, picture.width(), bar);
}

QImage blackedOut(QImage picture, const QRect &where)
{
    QPainter(&picture).fillRect(where, Qt::black);
    return picture;
}

// Where two pictures of one size differ, for a failure's message.
QString differing(const QImage &one, const QImage &other)
{
    QRect box;
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            if (one.pixel(x, y) != other.pixel(x, y))
                box |= QRect(x, y, 1, 1);
        }
    }
    return QStringLiteral(" differs in %1x%2 at %3,%4")
        .arg(box.width())
        .arg(box.height())
        .arg(box.x())
        .arg(box.y());
}

// How many rows of `picture` (taken at `scale`) that the title bar starting
// at `top` covers hold its white title text: the height of "Vistrel", in
// logical pixels.
double titleTextHeight(const QImage &picture, int top, int scale)
{
    const QRgb bar = qRgb(0x2f, 0x6f, 0xb3);
    int rows = 0;
    for (int y = top; y < picture.height(); ++y) {
        const QRgb edge = picture.pixel(2, y);
        if (qBlue(edge) < qRed(edge) + 60)
            break; // below the bar
        if (y > top && edge == bar)
            break; // the bar's first row again: a second bar
        bool text = false;
        for (int x = 0; x < picture.width() / 2 && !text; ++x)
            text = qGray(picture.pixel(x, y)) > 200;
        rows += text;
    }
    return rows / double(scale);
}

// What the handset form shows on a screen of the handset's size without a
// window manager: its window at the screen's top left.
QImage handsetScreen(const QString &root)
{
    const Xvfb display(ScreenForm::handsetSize);
    if (!display.isRunning())
        return QImage();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("VISTREL_ROOT"), root);
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    QProcess vistrel;
    vistrel.setProcessEnvironment(env);
    vistrel.start(qEnvironmentVariable("VISTREL_BIN_DIR") + QStringLiteral("/vistrel"), {});
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("sh"),
               {"-c", "xdotool search --sync --onlyvisible --name '^Vistrel$' >/dev/null && "
                      "sleep 1 && import -window root png:-"});
    tool.waitForFinished(30000);
    vistrel.kill();
    vistrel.waitForFinished();
    return QImage::fromData(tool.readAllStandardOutput()).convertToFormat(QImage::Format_RGB32);
}

// Vistrel started on phosh on an output of `output` pixels, then `steps`.
PhoneScript onPhosh(HeadlessDesktop &phone, const QString &output, const QString &steps,
                    int timeoutMs)
{
    return PhoneScript(phone, phoneStart + steps,
                       {QStringLiteral("PHONE_OUTPUT=") + output,
                        QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")},
                       timeoutMs);
}

} // namespace

class TestPhone : public QObject
{
    Q_OBJECT

private slots:
    void formDecided_data();
    void formDecided();
    void fillsABareScreen_data();
    void fillsABareScreen();
    void onPhoneShell_data();
    void onPhoneShell();
    void everyRowInReach_data();
    void everyRowInReach();
    void progressOnPhosh_data();
    void progressOnPhosh();
};

void TestPhone::formDecided_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QString>("plasma");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("phone");

    const QSize desktop(1920, 1080);
    const auto row = [](const char *name, const char *layout, const char *desktopName,
                        const char *plasma, QSize screen, bool phone) {
        QTest::newRow(name) << QString::fromLatin1(layout) << QString::fromLatin1(desktopName)
                            << QString::fromLatin1(plasma) << screen << phone;
    };
    row("desktop", "", "GNOME", "", desktop, false);
    row("small laptop", "", "XFCE", "", QSize(1024, 600), false);
    row("portrait monitor", "", "KDE", "", QSize(1080, 1920), false);
    row("phosh", "", "Phosh:GNOME", "", QSize(360, 720), true);
    row("phosh, docked", "", "Phosh:GNOME", "", desktop, true);
    row("plasma mobile", "", "KDE", "phone:handset", desktop, true);
    row("plasma desktop", "", "KDE", "desktop", desktop, false);
    row("phone-sized, upright", "", "sway", "", QSize(412, 915), true);
    row("phone-sized, sideways", "", "", "", QSize(720, 360), true);
    row("small touch panel", "", "", "", QSize(800, 480), true);
    row("the handset's own screen", "", "", "", QSize(240, 320), false);
    row("the handset's, sideways", "", "", "", QSize(320, 240), false);
    row("screen unknown", "", "", "", QSize(), false);
    row("asked for the phone", "phone", "GNOME", "", desktop, true);
    row("asked for the handset", "handset", "Phosh", "", QSize(360, 720), false);
    row("asked for something else", "tablet", "GNOME", "", desktop, false);
    row("Phosh only as a part of a name", "", "NotPhosh", "", desktop, false);
}

void TestPhone::formDecided()
{
    QFETCH(QString, layout);
    QFETCH(QString, desktop);
    QFETCH(QString, plasma);
    QFETCH(QSize, screen);
    QFETCH(bool, phone);
    const ScreenForm::Facts facts{layout, desktop, plasma, screen};
    QCOMPARE(ScreenForm::decide(facts) == ScreenForm::Form::Phone, phone);
}

void TestPhone::fillsABareScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("480x800") << QSize(480, 800);
    QTest::newRow("320x480") << QSize(320, 480);
}

// An X display without a window manager: nothing honours the maximised
// state, and the window must take the screen itself.
void TestPhone::fillsABareScreen()
{
    QFETCH(QSize, screen);
    const Xvfb display(screen);
    QVERIFY2(display.isRunning(), qPrintable(display.whyNot()));
    DeviceFixture root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("VISTREL_ROOT"), root.path());
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    QProcess vistrel;
    vistrel.setProcessEnvironment(env);
    vistrel.start(qEnvironmentVariable("VISTREL_BIN_DIR") + QStringLiteral("/vistrel"), {});
    QVERIFY(vistrel.waitForStarted());
    QProcess search;
    search.setProcessEnvironment(env);
    search.start(QStringLiteral("xdotool"), {"search", "--sync", "--onlyvisible", "--name",
                                             "^Vistrel$", "getwindowgeometry", "--shell"});
    QVERIFY(search.waitForFinished(20000));
    const QByteArray said = search.readAllStandardOutput();
    vistrel.kill();
    vistrel.waitForFinished();
    QRect window;
    for (const QByteArray &line : said.split('\n')) {
        const int value = line.mid(line.indexOf('=') + 1).toInt();
        if (line.startsWith("X="))
            window.moveLeft(value);
        else if (line.startsWith("Y="))
            window.moveTop(value);
        else if (line.startsWith("WIDTH="))
            window.setWidth(value);
        else if (line.startsWith("HEIGHT="))
            window.setHeight(value);
    }
    QCOMPARE(window, QRect(QPoint(0, 0), screen));
}

void TestPhone::onPhoneShell_data()
{
    QTest::addColumn<QString>("output"); // in pixels, at scale 2
    QTest::newRow("upright") << "720x1440";
    QTest::newRow("sideways") << "1440x720";
}

void TestPhone::onPhoneShell()
{
    QFETCH(QString, output);
    const QSize screen(output.section(QLatin1Char('x'), 0, 0).toInt() / 2,
                       output.section(QLatin1Char('x'), 1, 1).toInt() / 2);

    HeadlessDesktop phone(QStringLiteral("phone-session"));
    // Each step says what it saw; the taps follow what the screen shows.
    const QString steps = QString::fromUtf8(R"sh(echo "origin $("$d" origin)"
grim "$1/main.png"
)sh") + phoneTour + QString::fromUtf8(R"sh("$d" tap vistrel Options; sleep 1
"$d" tap-highlight
wait $app
)sh");
    const PhoneScript shell = onPhosh(phone, output, steps, 240000);
    const ProgramRun &run = shell.run;
    QVERIFY2(run.exitCode != HeadlessDesktop::notUp, run.err.constData());
    QVERIFY(run.exitCode == 0);

    // The main screen fills the width, and the height between phosh's bars
    // (32 pixels at the top; at the bottom 40 on phosh 0.24, 15 on 0.46).
    const QRect window = mainWindow(run.out);
    QVERIFY(!window.isEmpty());
    const QByteArrayList origin = said(run.out, "origin").value(0).split(' ');
    QCOMPARE(origin.size(), 2);
    const int top = origin[1].toInt();
    QCOMPARE(window.width(), screen.width());
    QVERIFY(top >= 24 && top <= 40);
    QVERIFY(top + window.height() <= screen.height() - 12);
    QVERIFY(top + window.height() >= screen.height() - 48);

    // Every control a finger hits, on each screen.
    verifyTargets(run.out, window);
    if (QTest::currentTestFailed())
        return;

    // The handset's layout drawn whole at the phone's scale: its title
    // text as many times the handset's height as the area between the bars
    // holds the handset's screen, and never smaller.
    DeviceFixture handsetRoot;
    handsetRoot.installShippedPacks();
    handsetRoot.setLanguage(QStringLiteral("espanol.lng"));
    const QImage handset = handsetScreen(handsetRoot.path());
    QVERIFY(!handset.isNull());
    const double handsetText = titleTextHeight(handset, 0, 1);
    QVERIFY(handsetText >= 6);
    const QImage shown =
        QImage(phone.file(QStringLiteral("main.png"))).convertToFormat(QImage::Format_RGB32);
    const double phoneText = titleTextHeight(shown, top * 2, 2);
    const double scale = ScreenForm::scaleFor(window.size());
    QVERIFY2(std::abs(phoneText - handsetText * scale) <= 1.5,
             qPrintable(QStringLiteral("%1 on the phone, %2 on the handset, scale %3")
                            .arg(phoneText)
                            .arg(handsetText)
                            .arg(scale)));

    // The run the taps started took its picture of the phone's screen.
    // Its file is in the user's pictures folder, where the phone's
    // snapshot folder leads.
    const QDir pictures(phone.file(QStringLiteral("session/home/Pictures/Vistrel")));
    const QStringList shots = pictures.entryList({QStringLiteral("snap*.png")}, QDir::Files);
    QCOMPARE(shots.size(), 1);
    QCOMPARE(QImage(pictures.filePath(shots[0])).size(), screen * 2);
}

void TestPhone::everyRowInReach_data()
{
    onPhoneShell_data();
}

// Each row of each list is tapped as a finger would, after the list has
// been scrolled to it where it does not show whole: the pickers' lists, the
// menu and the language dialog.
void TestPhone::everyRowInReach()
{
    QFETCH(QString, output);
    HeadlessDesktop phone(QStringLiteral("phone-session"));
    const PhoneScript shell =
        onPhosh(phone, output, phoneRows + QStringLiteral("kill $app\n"), 1200000);
    const ProgramRun &run = shell.run;
    QVERIFY2(run.exitCode != HeadlessDesktop::notUp, run.err.constData());
    const QRect window = mainWindow(run.out);
    QVERIFY(!window.isEmpty());
    verifyRows(run.out, window);
}

void TestPhone::progressOnPhosh_data()
{
    QTest::addColumn<bool>("stopped"); // Stop pressed on the banner
    QTest::newRow("banner between the shots") << false;
    QTest::newRow("Stop on the banner") << true;
}

void TestPhone::progressOnPhosh()
{
    QFETCH(bool, stopped);
    // phosh is the notification server: its banner over the top of the
    // screen shows the progress between the shots and is in none of them.
    // Stop is pressed while the banner shows again after the first shot.
    // The pictures are compared whole with the screen after the run, once
    // the banner of the run's own notice has gone. Headless phoc leaves
    // black what phosh's home screen drew before anything covered it: a
    // banner's coming and going shows the home screen within the banner's
    // bounds alone (the Show All Apps button cut off at its lower edge). A
    // window shown and closed first has the whole screen drawn.
    HeadlessDesktop phone(QStringLiteral("phone-session"));
    const QString script = QString::fromUtf8(R"sh(d="$2"
"$0/bin/vistrel" 2>"$1/err" & app=$!
"$d" wait vistrel 1 || echo "no window"
kill $app; wait $app; "$d" ready
"$0/bin/vistrel" -n 3 -d 3 -o "$1/out" 2>>"$1/err" & run=$!
"$d" shows phosh Detener && echo "banner shown"
)sh") + (stopped ? QStringLiteral("sleep 3; \"$d\" activate phosh Detener\n") : QString()) +
                           QStringLiteral("wait $run\n"
                                          "\"$d\" banner-gone \"Screenshots complete\" ||"
                                          " echo \"the notice stays\"\n"
                                          "\"$d\" ready; grim \"$1/after.png\"\n");
    QVERIFY(QDir().mkpath(phone.file(QStringLiteral("out"))));
    const PhoneScript shell(phone, script, {QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")},
                            180000);
    const ProgramRun &run = shell.run;
    if (run.exitCode == HeadlessDesktop::notUp)
        QFAIL(run.err.constData());
    QCOMPARE(run.exitCode, 0);
    QVERIFY(!run.out.contains("no window"));
    QVERIFY(run.out.contains("banner shown"));
    QVERIFY(!run.out.contains("the notice stays"));
    const QDir out(phone.file(QStringLiteral("out")));
    const QStringList shots = out.entryList(QDir::Files);
    QCOMPARE(shots.size(), stopped ? 1 : 3);
    // Each shot is the whole screen without the banner; only the top bar's
    // clock may have turned between the pictures.
    const QImage after =
        QImage(phone.file(QStringLiteral("after.png"))).convertToFormat(QImage::Format_RGB32);
    for (const QString &shot : shots) {
        const QImage picture = QImage(out.filePath(shot)).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(picture.size(), after.size());
        const QRect clock = clockIn(picture) | clockIn(after);
        const QImage seen = blackedOut(picture, clock), expected = blackedOut(after, clock);
        QVERIFY2(seen == expected, qPrintable(shot + differing(seen, expected)));
    }
}

QTEST_GUILESS_MAIN(TestPhone)
#include "tst_phone.moc"
