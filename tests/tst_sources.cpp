// The screen sources on real servers: Xvfb with several monitors and without
// shared memory, headless sway with several outputs, and the desktop portal
// on a session bus of its own.
#include "ScreencopySource.h"
#include "X11Source.h"

#include "FrameImage.h"
#include "Nobody.h"
#include "PatternScreen.h"
#include "PictureCompare.h"
#include "ProgramRun.h"
#include "StandIns.h"
#include "SwaySession.h"
#include "TempRoot.h"
#include "TestPattern.h"
#include "XcbReply.h"
#include "Xvfb.h"

#include <QDeadlineTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

namespace {

QString probe()
{
    return qEnvironmentVariable("VISTREL_BIN_DIR") + QStringLiteral("/source_probe");
}

// What ImageMagick's `import -window root` sees on the display.
QImage importRoot(const PatternScreen &screen, const QString &file)
{
    const ProgramRun run =
        runProgram({"import", "-window", "root", "PNG24:" + file}, screen.environment());
    return run.exitCode == 0 ? pngPixels(file) : QImage();
}

} // namespace

class TestSources : public QObject
{
    Q_OBJECT

    // The displays that the choice of a source is tried on.
    std::unique_ptr<PatternScreen> xvfb;
    std::unique_ptr<SwaySession> sway;
    const QImage swayBackground = fractalPicture(QSize(320, 240));

private slots:
    void initTestCase();
    void x11WholeDesktop_data();
    void x11WholeDesktop();
    void x11Parts_data();
    void x11Parts();
    void x11Monitors_data();
    void x11Monitors();
    void x11SixteenBitDisplay_data();
    void x11SixteenBitDisplay();
    void x11PicturesOfOneMoment();
    void x11ScreenSaverHeldOff();
    void x11FirstGrabAfterPrepare();
    void waylandOutputs_data();
    void waylandOutputs();
    void waylandOutputsOfTwoScales();
    void waylandPicturesHeld();
    void choiceOfSource_data();
    void choiceOfSource();
    void waylandRunLeavesXAlone();
    void westonHasNoSource();
    void portal_data();
    void portal();
};

void TestSources::initTestCase()
{
    xvfb = std::make_unique<PatternScreen>(QSize(240, 320));
    QVERIFY2(xvfb->isReady(), qPrintable(xvfb->whyNot()));
    sway = std::make_unique<SwaySession>(swayBackground, true);
    QVERIFY2(sway->isReady(), qPrintable(sway->whyNot()));
    QVERIFY2(!sway->xDisplay().isEmpty(), "sway came up without XWayland");
}

void TestSources::x11WholeDesktop_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("serverArguments");
    QTest::addColumn<QList<QRect>>("monitors");
    QTest::addColumn<bool>("sharedMemory");

    const QList<QRect> sideBySide{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
    QTest::newRow("one monitor") << QSize(240, 320) << QStringList() << QList<QRect>() << true;
    QTest::newRow("two monitors") << QSize(3840, 1080) << QStringList() << sideBySide << true;
    QTest::newRow("two monitors, no MIT-SHM")
        << QSize(3840, 1080) << QStringList{"-extension", "MIT-SHM"} << sideBySide << false;
}

void TestSources::x11WholeDesktop()
{
    QFETCH(QSize, size);
    QFETCH(QStringList, serverArguments);
    QFETCH(QList<QRect>, monitors);
    QFETCH(bool, sharedMemory);

    PatternScreen screen(size, QStringLiteral("pattern"), serverArguments, monitors);
    QVERIFY2(screen.isReady(), qPrintable(screen.whyNot()));
    QTemporaryDir dir;
    const QImage imported = importRoot(screen, dir.filePath(QStringLiteral("import.png")));
    QCOMPARE(imported.size(), size);
    QVERIFY(imported == screen.expected());

    X11Source source(screen.display().toLocal8Bit());
    QString why;
    const QImage grabbed = imageOf(source.grab(&why));
    QVERIFY2(grabbed == imported, qPrintable(why));
    QCOMPARE(source.usesSharedMemory(), sharedMemory);
    // Twice: the shared segment is kept for the next shot.
    QVERIFY(imageOf(source.grab(&why)) == imported);
    // A picture let go before its rows came in leaves the connection sound.
    source.grab(&why);
    QVERIFY(imageOf(source.grab(&why)) == imported);
    // A picture outlives the source it came from, rows still coming in.
    const Frame kept = X11Source(screen.display().toLocal8Bit()).grab(&why);
    QVERIFY2(kept.arrived(&why), qPrintable(why));
    QVERIFY(imageOf(kept) == imported);

    // A picture still held is not the memory that the next grab fills.
    QProcess cover;
    cover.setProcessEnvironment(screen.environment());
    cover.start(qEnvironmentVariable("VISTREL_BIN_DIR") + QStringLiteral("/pattern_window"),
                {"fractal"});
    QVERIFY(cover.waitForReadyRead(20000) && cover.readAll().contains("ready"));
    const QImage covered = imageOf(source.grab(&why));
    QVERIFY(covered == fractalPicture(size));
    QVERIFY(grabbed == imported);
    cover.kill();
    cover.waitForFinished();

    // A capture run on that display saves the same picture.
    TempRoot root;
    StandIns standIns(root.path());
    root.makeFolder(QStringLiteral("/ezxlocal/download/mystuff"));
    QProcessEnvironment env = standIns.environment(screen.environment());
    env.insert(QStringLiteral("VISTREL_ROOT"), root.path());
    const QString runner =
        qEnvironmentVariable("VISTREL_BIN_DIR") + QStringLiteral("/capture_runner");
    QCOMPARE(runProgram({runner, "0", "1", "0", "0"}, env).exitCode, 0);
    QVERIFY(pngPixels(root.file(QStringLiteral("/ezxlocal/download/mystuff/snapshot/snap6.png"))) ==
            imported);
}

void TestSources::x11Parts_data()
{
    QTest::addColumn<QStringList>("serverArguments");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<bool>("pointer");

    const QStringList noShm{"-extension", "MIT-SHM"};
    QTest::newRow("a region") << QStringList() << QRect(1900, 500, 300, 200) << false;
    QTest::newRow("a region, through the socket") << noShm << QRect(7, 3, 33, 21) << false;
    QTest::newRow("one monitor of two") << QStringList() << QRect(1920, 0, 1920, 1080) << false;
    QTest::newRow("the pointer") << QStringList() << QRect() << true;
    QTest::newRow("the pointer in a region") << QStringList() << QRect(1880, 500, 100, 100) << true;
    QTest::newRow("the pointer, through the socket") << noShm << QRect() << true;
}

// Each part as ImageMagick's picture of the root window shows it, and the
// pointer where scrot -p draws it.
void TestSources::x11Parts()
{
    QFETCH(QStringList, serverArguments);
    QFETCH(QRect, area);
    QFETCH(bool, pointer);

    const QList<QRect> sideBySide{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
    PatternScreen screen(QSize(3840, 1080), QStringLiteral("pattern"), serverArguments, sideBySide);
    QVERIFY2(screen.isReady(), qPrintable(screen.whyNot()));
    QTemporaryDir dir;
    QImage expected;
    if (pointer) {
        const QString file = dir.filePath(QStringLiteral("scrot.png"));
        QCOMPARE(runProgram({"scrot", "-p", "-o", file}, screen.environment()).exitCode, 0);
        expected = pngPixels(file);
    }
    QImage bare = importRoot(screen, dir.filePath(QStringLiteral("import.png")));
    QCOMPARE(bare.size(), QSize(3840, 1080));
    if (!pointer)
        expected = bare;
    if (!area.isNull()) {
        expected = expected.copy(area);
        bare = bare.copy(area);
    }

    X11Source source(screen.display().toLocal8Bit());
    QCOMPARE(source.layout().desktop, QRect(0, 0, 3840, 1080));
    QVERIFY(source.abilities().area && source.abilities().pointer);
    source.aim(area, pointer);
    QCOMPARE(source.warmUp(), expected.size());
    QString why;
    // Twice: the second into the segment kept, the pointer drawn anew.
    for (int i = 0; i < 2; ++i) {
        const QImage grabbed = imageOf(source.grab(&why));
        QVERIFY2(!grabbed.isNull(), qPrintable(why));
        if (!pointer) {
            QVERIFY(grabbed == expected);
            continue;
        }
        // scrot blends the pointer's edge as if its colours were not
        // premultiplied, as XFixes hands them: there the two part.
        QVERIFY(grabbed.size() == expected.size());
        int pointerPixels = 0, blendedApart = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                const bool onPointer = expected.pixel(x, y) != bare.pixel(x, y);
                pointerPixels += onPointer;
                if (grabbed.pixel(x, y) != expected.pixel(x, y)) {
                    QVERIFY2(onPointer, qPrintable(QStringLiteral("at %1,%2").arg(x).arg(y)));
                    ++blendedApart;
                }
            }
        }
        QVERIFY(pointerPixels > 0);
        QVERIFY(blendedApart < pointerPixels);
    }
}

void TestSources::x11Monitors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QRect>("area");      // the part of the screen in snap1.png, if any
    QTest::addColumn<QByteArray>("said"); // on standard output, or Vistrel's on its error

    QTest::newRow("--list-monitors")
        << QStringList{"--list-monitors"} << 0 << QRect()
        << QByteArray("M0 0,0 1920x1080 1\nM1920 1920,0 1920x1080 1\n");
    QTest::newRow("the first monitor")
        << QStringList{"--monitor", "M0"} << 0 << QRect(0, 0, 1920, 1080) << QByteArray();
    QTest::newRow("the second monitor")
        << QStringList{"--monitor", "M1920"} << 0 << QRect(1920, 0, 1920, 1080) << QByteArray();
    QTest::newRow("a region across both")
        << QStringList{"-g", "1800,100 300x200"} << 0 << QRect(1800, 100, 300, 200) << QByteArray();
    QTest::newRow("a monitor that is not there")
        << QStringList{"--monitor", "HDMI-1"} << 2 << QRect()
        << QByteArray("vistrel: there is no monitor HDMI-1: its monitors are M0, M1920");
    QTest::newRow("a region off the desktop")
        << QStringList{"-g", "3800,0 100x100"} << 2 << QRect()
        << QByteArray("vistrel: the region 3800,0 100x100 is not within the desktop, "
                      "0,0 3840x1080; its monitors: M0 0,0 1920x1080, M1920 1920,0 1920x1080");
}

// A run on a screen of two RandR monitors, as xrandr --listmonitors shows
// them: its pictures are the same crop of ImageMagick's picture of the root
// window, and a part that is not there is refused with what is.
void TestSources::x11Monitors()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QRect, area);
    QFETCH(QByteArray, said);

    const QList<QRect> sideBySide{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
    PatternScreen screen(QSize(3840, 1080), QStringLiteral("pattern"), {}, sideBySide);
    QVERIFY2(screen.isReady(), qPrintable(screen.whyNot()));
    const ProgramRun listed = runProgram({"xrandr", "--listmonitors"}, screen.environment());
    QCOMPARE(listed.out, QByteArray("Monitors: 2\n"
                                    " 0: M0 1920/480x1080/270+0+0  screen\n"
                                    " 1: M1920 1920/480x1080/270+1920+0 \n"));

    QTemporaryDir dir;
    TempRoot root;
    StandIns standIns(root.path());
    QProcessEnvironment env = standIns.environment(screen.environment());
    env.insert(QStringLiteral("VISTREL_ROOT"), root.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    const QString vistrel = qEnvironmentVariable("VISTREL_BIN_DIR") + QStringLiteral("/vistrel");
    const QString shots = dir.filePath(QStringLiteral("shots"));
    if (arguments.first() != QLatin1String("--list-monitors"))
        arguments << QStringList{"-n", "1", "-d", "0", "-q", "-o", shots};
    const ProgramRun run = runProgram(QStringList{vistrel} + arguments, env);
    QVERIFY2(run.exitCode == exitCode, run.err.constData());
    if (area.isNull()) {
        QCOMPARE(exitCode == 0 ? run.out : run.ours().join('\n'), said);
        QVERIFY(!QFileInfo::exists(shots) || QDir(shots).isEmpty());
        return;
    }
    QCOMPARE(run.ours(), QByteArrayList());
    const QImage imported = importRoot(screen, dir.filePath(QStringLiteral("import.png")));
    QCOMPARE(imported.size(), QSize(3840, 1080));
    QCOMPARE(QDir(shots).entryList(QDir::Files), QStringList{"snap1.png"});
    QVERIFY(pngPixels(dir.filePath(QStringLiteral("shots/snap1.png"))) == imported.copy(area));
}

void TestSources::x11SixteenBitDisplay_data()
{
    QTest::addColumn<QStringList>("serverArguments");
    QTest::newRow("shared memory") << QStringList();
    QTest::newRow("through the socket") << QStringList{"-extension", "MIT-SHM"};
}

void TestSources::x11SixteenBitDisplay()
{
    QFETCH(QStringList, serverArguments);
    // The later screen of the same number is the one the server takes.
    Xvfb server(QSize(64, 16), QStringList{"-screen", "0", "64x16x16"} + serverArguments);
    QVERIFY2(server.isRunning(), qPrintable(server.whyNot()));
    const QByteArray display = server.display().toLocal8Bit();
    const auto x = std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)>(
        xcb_connect(display.constData(), nullptr), xcb_disconnect);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x.get())).data;
    QCOMPARE(int(screen->root_depth), 16);

    // Each 5- or 6-bit channel widened with its top bits repeated: full
    // stays full, none stays none, and the steps between are even.
    const struct
    {
        quint32 pixel;
        QRgb colour;
    } stripes[] = {{0xf800, 0xff0000}, {0x07e0, 0x00ff00}, {0x001f, 0x0000ff}, {0xffff, 0xffffff},
                   {0x0000, 0x000000}, {0x7bef, 0x7b7d7b}, {0x8410, 0x848284}, {0x4a69, 0x4a4d4a}};
    const xcb_gcontext_t gc = xcb_generate_id(x.get());
    xcb_create_gc(x.get(), gc, screen->root, 0, nullptr);
    for (int i = 0; i < 8; ++i) {
        xcb_change_gc(x.get(), gc, XCB_GC_FOREGROUND, &stripes[i].pixel);
        const xcb_rectangle_t stripe{int16_t(8 * i), 0, 8, 16};
        xcb_poly_fill_rectangle(x.get(), screen->root, gc, 1, &stripe);
    }
    std::free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));

    X11Source source(display);
    QString why;
    const Frame frame = source.grab(&why);
    QVERIFY2(!frame.isNull(), qPrintable(why));
    QCOMPARE(source.usesSharedMemory(), serverArguments.isEmpty());
    for (int i = 0; i < 8; ++i)
        QCOMPARE(frame.row(8)[8 * i + 4] & 0xffffffu, stripes[i].colour);
}

void TestSources::x11PicturesOfOneMoment()
{
    // A picture comes in pieces, but shows one moment: while another client
    // paints the whole screen black and white in turn, as fast as the server
    // takes it, every picture is of one colour.
    Xvfb server(QSize(1920, 1080));
    QVERIFY2(server.isRunning(), qPrintable(server.whyNot()));
    const QByteArray display = server.display().toLocal8Bit();
    std::atomic<bool> painting{true};
    std::thread painter([&] {
        xcb_connection_t *x = xcb_connect(display.constData(), nullptr);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        const xcb_gcontext_t gc = xcb_generate_id(x);
        xcb_create_gc(x, gc, screen->root, 0, nullptr);
        const xcb_rectangle_t whole{0, 0, 1920, 1080};
        for (quint32 colour = 0; painting; colour ^= 0xffffff) {
            xcb_change_gc(x, gc, XCB_GC_FOREGROUND, &colour);
            xcb_poly_fill_rectangle(x, screen->root, gc, 1, &whole);
            // A round trip now and then keeps the requests from piling up.
            std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
        }
        xcb_disconnect(x);
    });
    X11Source source(display);
    int mixed = 0;
    for (int shot = 0; shot < 20; ++shot) {
        QString why;
        const Frame frame = source.grab(&why);
        QVERIFY2(frame.arrived(&why), qPrintable(why));
        const quint32 first = frame.row(0)[0] & 0xffffff;
        for (int y = 0; y < frame.height(); ++y) {
            if ((frame.row(y)[y] & 0xffffff) != first) {
                ++mixed;
                break;
            }
        }
    }
    painting = false;
    painter.join();
    QCOMPARE(mixed, 0);
}

void TestSources::x11ScreenSaverHeldOff()
{
    // The server's screen saver, set to come on after a second, stays off
    // while a source that has made ready for a run lives, and comes on once
    // it is gone.
    Xvfb server(QSize(64, 16));
    QVERIFY2(server.isRunning(), qPrintable(server.whyNot()));
    const QByteArray display = server.display().toLocal8Bit();
    const auto x = std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)>(
        xcb_connect(display.constData(), nullptr), xcb_disconnect);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x.get())).data->root;
    xcb_set_screen_saver(x.get(), 1, 0, XCB_BLANKING_PREFERRED, XCB_EXPOSURES_ALLOWED);
    xcb_flush(x.get());
    const auto saverState = [&] {
        const auto info = replyOf(xcb_screensaver_query_info_reply, x.get(),
                                  xcb_screensaver_query_info(x.get(), root));
        return info ? int(info->state) : -1;
    };
    {
        X11Source source(display);
        QVERIFY(source.prepare().isEmpty());
        QTest::qWait(2500);
        QCOMPARE(saverState(), int(XCB_SCREENSAVER_STATE_OFF));
    }
    QTRY_COMPARE_WITH_TIMEOUT(saverState(), int(XCB_SCREENSAVER_STATE_ON), 5000);
}

void TestSources::x11FirstGrabAfterPrepare()
{
    // warmUp() has the server write the screen into the segment ahead of
    // the first grab; that grab still shows the screen as it is by then.
    Xvfb server(QSize(640, 480));
    QVERIFY2(server.isRunning(), qPrintable(server.whyNot()));
    const QByteArray display = server.display().toLocal8Bit();
    const auto x = std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)>(
        xcb_connect(display.constData(), nullptr), xcb_disconnect);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x.get())).data;
    const xcb_gcontext_t gc = xcb_generate_id(x.get());
    xcb_create_gc(x.get(), gc, screen->root, 0, nullptr);
    const auto paint = [&](quint32 colour) {
        const xcb_rectangle_t whole{0, 0, 640, 480};
        xcb_change_gc(x.get(), gc, XCB_GC_FOREGROUND, &colour);
        xcb_poly_fill_rectangle(x.get(), screen->root, gc, 1, &whole);
        std::free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
    };
    paint(0x000000);
    X11Source source(display);
    QVERIFY(source.prepare().isEmpty());
    QCOMPARE(source.warmUp(), QSize(640, 480));
    paint(0x2080c0);
    QString why;
    const Frame frame = source.grab(&why);
    QVERIFY2(frame.arrived(&why), qPrintable(why));
    QVERIFY(source.usesSharedMemory());
    QCOMPARE(frame.size(), QSize(640, 480));
    for (int y = 0; y < frame.height(); ++y)
        QVERIFY(std::all_of(frame.row(y), frame.row(y) + frame.width(),
                            [](quint32 p) { return (p & 0xffffff) == 0x2080c0; }));
}

void TestSources::waylandOutputs_data()
{
    QTest::addColumn<QSize>("mode");
    QTest::addColumn<QString>("transform");
    QTest::addColumn<QPoint>("position");

    QTest::newRow("one output") << QSize() << QString() << QPoint();
    QTest::newRow("second output beside, lower") << QSize(320, 240) << "normal" << QPoint(640, 100);
    QTest::newRow("second output rotated") << QSize(320, 240) << "90" << QPoint(640, 0);
    QTest::newRow("second output flipped and rotated")
        << QSize(320, 240) << "flipped-270" << QPoint(640, 50);
    QTest::newRow("second output left of the first") << QSize(200, 150) << "normal" << QPoint(0, 0);
}

void TestSources::waylandOutputs()
{
    QFETCH(QSize, mode);
    QFETCH(QString, transform);
    QFETCH(QPoint, position);

    const QImage first = testPattern(QSize(640, 480));
    SwaySession session(first);
    QVERIFY2(session.isReady(), qPrintable(session.whyNot()));
    QImage expected = first;
    if (mode.isValid()) {
        const bool quarter =
            transform.endsWith(QLatin1String("90")) || transform.endsWith(QLatin1String("270"));
        const QSize logical = quarter ? mode.transposed() : mode;
        const QImage second = fractalPicture(logical);
        // A second output at the origin pushes the first one to its right.
        const QPoint firstAt(position == QPoint(0, 0) ? logical.width() : 0, 0);
        QVERIFY(session.swaymsg({"output", "HEADLESS-1", "position", QString::number(firstAt.x()),
                                 QString::number(firstAt.y())}));
        QVERIFY(session.addOutput(mode, position, second, transform));
        // The desktop spans both outputs; what lies outside them is black.
        const QRect desktop = QRect(firstAt, first.size()) | QRect(position, logical);
        expected = QImage(desktop.size(), QImage::Format_RGB32);
        expected.fill(Qt::black);
        QPainter painter(&expected);
        painter.drawImage(firstAt, first);
        painter.drawImage(position, second);
    }

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("shot.png"));
    // The new output's background takes a moment to be drawn.
    ProgramRun run;
    QImage shown;
    const QDeadlineTimer deadline(20000);
    do {
        run = runProgram({probe(), file}, session.environment());
        shown = pngPixels(file);
    } while (shown != expected && !deadline.hasExpired());
    QVERIFY2(run.out == "screencopy\n", run.err.constData());
    QCOMPARE(shown.size(), expected.size());
    QVERIFY(shown == expected);
}

void TestSources::waylandOutputsOfTwoScales()
{
    // A second output of 640x480 pixels at scale 2 is 320x240 on the desktop:
    // the whole desktop is taken at scale 2, the first output enlarged.
    const QImage first = testPattern(QSize(640, 480));
    SwaySession session(first);
    QVERIFY2(session.isReady(), qPrintable(session.whyNot()));
    QImage second(640, 480, QImage::Format_RGB32);
    second.fill(QColor(200, 30, 90));
    QVERIFY(session.addOutput(QSize(640, 480), QPoint(640, 0), second, "normal", 2));

    QImage gap(640, 480, QImage::Format_RGB32);
    gap.fill(Qt::black);
    // The first output enlarged with bilinear filtering, as Qt's smooth
    // scaling does it: no channel further off than rounding.
    const QImage enlarged =
        first.scaled(1280, 960, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const auto furthestOff = [&](const QImage &shown) {
        int worst = 0;
        for (int y = 0; y < enlarged.height(); ++y) {
            for (int x = 0; x < enlarged.width(); ++x) {
                const QRgb a = shown.pixel(x, y), b = enlarged.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        }
        return worst;
    };
    // The outputs take a moment to be laid out and drawn anew, each in its
    // own time: the whole desktop is waited for.
    QImage shown;
    int off = 255;
    bool rest = false; // the second output and the gap below it
    const QDeadlineTimer deadline(20000);
    do {
        shown = session.grab();
        if (shown.size() == QSize(1920, 960)) {
            off = furthestOff(shown);
            rest =
                shown.copy(1280, 0, 640, 480) == second && shown.copy(1280, 480, 640, 480) == gap;
        }
    } while ((off > 2 || !rest) && !deadline.hasExpired());
    QCOMPARE(shown.size(), QSize(1920, 960));
    QVERIFY2(off <= 2, qPrintable(QStringLiteral("a channel off by %1").arg(off)));
    QVERIFY(shown.copy(1280, 0, 640, 480) == second);
    QVERIFY(shown.copy(1280, 480, 640, 480) == gap);
}

void TestSources::waylandPicturesHeld()
{
    // A screen copy goes into the memory of the last one, but never while a
    // picture still shows it, on one output or several; pictures outlive
    // their source.
    const QImage first = testPattern(QSize(320, 240));
    SwaySession session(first);
    QVERIFY2(session.isReady(), qPrintable(session.whyNot()));
    QString why;
    std::unique_ptr<ScreencopySource> source =
        ScreencopySource::connect(&why, session.waylandDisplay().toLocal8Bit());
    QVERIFY2(source, qPrintable(why));
    const auto grabbed = [&] { return imageOf(source->grab(&why)); };
    const auto painted = [&](const QString &colour) {
        QImage image(first.size(), QImage::Format_RGB32);
        image.fill(QColor(colour));
        return image;
    };
    QCOMPARE(grabbed(), first);
    const Frame held = source->grab(&why);
    QVERIFY(session.swaymsg({"output", "HEADLESS-1", "bg", "#c81e5a", "solid_color"}));
    QTRY_COMPARE_WITH_TIMEOUT(grabbed(), painted("#c81e5a"), 20000);
    QCOMPARE(imageOf(held), first);

    const QImage second = fractalPicture(QSize(200, 150));
    QVERIFY(session.addOutput(second.size(), QPoint(320, 0), second, "normal"));
    QImage both(520, 240, QImage::Format_RGB32);
    both.fill(Qt::black);
    QPainter painter(&both);
    painter.drawImage(0, 0, painted("#c81e5a"));
    painter.drawImage(320, 0, second);
    painter.end();
    QTRY_COMPARE_WITH_TIMEOUT(grabbed(), both, 20000);
    const Frame desktop = source->grab(&why);
    QVERIFY(session.swaymsg({"output", "HEADLESS-1", "bg", "#1e5ac8", "solid_color"}));
    painter.begin(&both);
    painter.drawImage(0, 0, painted("#1e5ac8"));
    painter.end();
    QTRY_COMPARE_WITH_TIMEOUT(grabbed(), both, 20000);
    QCOMPARE(imageOf(desktop).copy(0, 0, 320, 240), painted("#c81e5a"));
    QCOMPARE(imageOf(held), first);

    source.reset();
    QCOMPARE(imageOf(desktop).copy(320, 0, 200, 150), second);
}

void TestSources::choiceOfSource_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("forced");
    QTest::addColumn<QByteArray>("output");
    // tst_sourcechoice has the whole table; these rows are taken end to end.
    // A run from the command line has no GUI application and chooses alike.

    QTest::newRow("Xvfb") << "xvfb" << QString() << QByteArray("x11\n");
    QTest::newRow("Xvfb, WAYLAND_DISPLAY of another session")
        << "xvfb+wayland" << QString() << QByteArray("x11\n");
    // Qt's own choice where no compositor answers: it goes on to X11.
    QTest::newRow("Xvfb, a WAYLAND_DISPLAY left behind")
        << "xvfb+stale-wayland" << QString() << QByteArray("x11\n");
    QTest::newRow("Xvfb, XDG_SESSION_TYPE=wayland")
        << "xvfb+wayland-session" << QString() << QByteArray("x11\n");
    QTest::newRow("sway, Qt on Wayland") << "sway" << QString() << QByteArray("screencopy\n");
    QTest::newRow("XWayland under sway") << "xwayland" << QString() << QByteArray("screencopy\n");
    // Known to be a Wayland session, with neither screen copy nor portal to
    // ask: the shot fails rather than save what XWayland alone shows.
    QTest::newRow("XWayland, compositor and bus out of reach")
        << "xwayland-alone" << QString()
        << QByteArray("portal\nfailed: no session bus for the desktop portal\n");
    // A source forced by name is the one taken, even where it cannot serve.
    QTest::newRow("Xvfb, screen copy forced")
        << "xvfb"
        << "screencopy"
        << QByteArray("screencopy\nfailed: cannot connect to the Wayland display: ");
}

void TestSources::choiceOfSource()
{
    QFETCH(QString, display);
    QFETCH(QString, forced);
    QFETCH(QByteArray, output);

    QProcessEnvironment env = xvfb->environment();
    const bool xwayland = display.startsWith(QLatin1String("xwayland"));
    // XWayland admits only the session's user.
    const auto command = [&](const QStringList &arguments) {
        const QStringList probing = QStringList{probe()} + arguments;
        return xwayland ? sway->asSessionUser(probing) : probing;
    };
    QTemporaryDir dir;
    QImage expected = xvfb->expected();
    if (display == QLatin1String("xvfb+wayland")) {
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), sway->waylandDisplay());
    } else if (display.startsWith(QLatin1String("xvfb+"))) {
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path()); // no wayland-0 there
        if (display == QLatin1String("xvfb+stale-wayland"))
            env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-gone"));
        else
            env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    } else if (display == QLatin1String("sway")) {
        env = sway->environment();
        expected = swayBackground;
    } else if (xwayland) {
        env = sway->environment();
        env.insert(QStringLiteral("DISPLAY"), sway->xDisplay());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        expected = swayBackground;
    }
    if (display == QLatin1String("xwayland-alone")) {
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), dir.filePath(QStringLiteral("none")));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
    }
    if (!forced.isEmpty())
        env.insert(QStringLiteral("VISTREL_SOURCE"), forced);
    const QString file = (xwayland ? sway->userFolder() : dir.path()) + QStringLiteral("/shot.png");
    QFile::remove(file);
    const ProgramRun run = runProgram(command({file}), env);
    QVERIFY2(run.out.startsWith(output), run.out.constData());
    if (output.contains("failed: ")) {
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!QFileInfo::exists(file));
        return;
    }
    QCOMPARE(run.exitCode, 0);
    QVERIFY(pngPixels(file) == expected);
    QCOMPARE(runProgram(command({"--no-window"}), env).out, output);
}

void TestSources::waylandRunLeavesXAlone()
{
    // A Wayland session that also has an X display (GNOME starts its
    // XWayland on demand, when a client connects): a shot on Wayland never
    // connects to it.
    QProcessEnvironment env = sway->environment();
    env.insert(QStringLiteral("DISPLAY"), sway->xDisplay());
    // LeakSanitizer cannot stop a traced process's threads to look at them.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("connects"));
    const ProgramRun run = runProgram({"strace", "-f", "-e", "trace=connect", "-o", log, probe(),
                                       "--no-window", dir.filePath(QStringLiteral("shot.png"))},
                                      env);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.out, QByteArray("screencopy\n"));
    const QByteArray connects = TempRoot::readFile(log);
    QVERIFY(connects.contains("wayland-1"));
    QVERIFY2(!connects.contains(".X11-unix"), connects.constData());
}

void TestSources::westonHasNoSource()
{
    // weston offers no screen copy, and no portal backend serves it: a run
    // finds out at once, says so once and ends.
    QTemporaryDir runtime;
    Nobody::give(runtime.path());
    QProcessEnvironment westonEnv;
    westonEnv.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    westonEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess weston;
    weston.setProcessEnvironment(westonEnv);
    weston.setStandardErrorFile(runtime.filePath(QStringLiteral("weston.log")));
    QStringList command{"weston", "--backend=headless-backend.so", "--use-pixman",
                        "--socket=wayland-w", "--idle-time=0"};
    command = Nobody::prefix() + command;
    weston.start(command.takeFirst(), command);
    const auto end = qScopeGuard([&weston] {
        weston.terminate();
        weston.waitForFinished();
    });
    QTRY_VERIFY2_WITH_TIMEOUT(
        QFileInfo::exists(runtime.filePath(QStringLiteral("wayland-w"))),
        qPrintable(QStringLiteral("weston did not come up; it said:\n") +
                   TempRoot::readFile(runtime.filePath(QStringLiteral("weston.log")))),
        20000);

    TempRoot device;
    StandIns standIns(device.path());
    device.makeFolder(QStringLiteral("/ezxlocal/download/mystuff"));
    device.makeFolder(QStringLiteral("/mmc/mmca1/.system/QTDownLoad/Vistrel"));
    QProcessEnvironment env = standIns.environment(QProcessEnvironment::systemEnvironment());
    for (const char *name : {"DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-w"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("weston"));
    env.insert(QStringLiteral("VISTREL_ROOT"), device.path());
    const ProgramRun run =
        runProgram({"dbus-run-session", "--",
                    QStringLiteral(VISTREL_SOURCE_DIR "/tests/support/portal-session"),
                    qEnvironmentVariable("VISTREL_BIN_DIR") + QStringLiteral("/vistrel"), "-n", "3",
                    "-d", "10"},
                   env);
    QCOMPARE(run.exitCode, 1);
    const QByteArrayList ours = run.ours();
    QVERIFY2(ours.size() == 1, ours.join(" / ").constData());
    // Where a backend for another desktop is installed (GNOME's), the portal
    // offers screenshots it never takes; where none is, it offers none.
    QVERIFY2(ours.first().startsWith("vistrel: no screenshot can be taken: the desktop portal "
                                     "offers no screenshots here: ") ||
                 ours.first() == "vistrel: no screenshot can be taken: the desktop portal did "
                                 "not answer within 5 s: none of its backends serves this desktop",
             ours.first().constData());
    // Not after three waits of 10 s.
    QVERIFY2(run.ms < 15000, qPrintable(QString::number(run.ms)));
    QCOMPARE(standIns.calls().last().arguments.value(1), QByteArray("incomplete"));
}

void TestSources::portal_data()
{
    QTest::addColumn<bool>("backendWorks");
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("granted") << true << QByteArray("portal\n");
    // The backend cannot run its screenshot program: the portal answers
    // that the request did not succeed.
    QTest::newRow("refused") << false
                             << QByteArray("portal\nfailed: the desktop portal refused or "
                                           "failed the screenshot\n");
}

void TestSources::portal()
{
    QFETCH(bool, backendWorks);
    QFETCH(QByteArray, output);

    const QImage background = testPattern(QSize(320, 240));
    SwaySession session(background);
    QVERIFY2(session.isReady(), qPrintable(session.whyNot()));
    QTemporaryDir runtime, empty;
    QProcessEnvironment env = session.environment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!backendWorks)
        env.insert(QStringLiteral("PORTAL_BACKEND_PATH"), empty.path());
    const QString file = runtime.filePath(QStringLiteral("shot.png"));
    const ProgramRun run =
        runProgram({"dbus-run-session", "--",
                    QStringLiteral(VISTREL_SOURCE_DIR "/tests/support/portal-session"), probe(),
                    file, "portal"},
                   env);
    // The document portal may still be leaving its read-only folder in the
    // runtime folder, which is then removed.
    const QString documents = runtime.filePath(QStringLiteral("doc"));
    QTRY_VERIFY_WITH_TIMEOUT(
        !QFileInfo::exists(documents) ||
            (QFile::setPermissions(documents,
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
             QDir().rmdir(documents)),
        5000);
    // The accessibility bus that the portal's GTK backend starts speaks first.
    QVERIFY2(run.out.endsWith(output), run.out.constData());
    QVERIFY2(run.exitCode == (backendWorks ? 0 : 1),
             qPrintable(QStringLiteral("exit status %1: %2")
                            .arg(run.exitCode)
                            .arg(QString::fromLocal8Bit(run.out + run.err))));
    if (!backendWorks)
        return;
    QVERIFY(pngPixels(file) == background);
    // The portal's own file (its wlroots backend always uses this one) is gone.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/out.png")));
}

QTEST_GUILESS_MAIN(TestSources)
#include "tst_sources.moc"
