// The image-copy source on a headless sway that offers it (Debian testing's
// sway 1.12: scripts/test --in-root testing), against grim's pictures of the
// same desktop, whole pictures compared: grim 1.5 copies through the same
// protocol there. Debian 12's sway 1.7 has no image copy: the tests skip.
#include "ImageCopySource.h"

#include "FrameImage.h"
#include "PictureCompare.h"
#include "ProgramRun.h"
#include "SwaySession.h"
#include "TestPattern.h"

#include <QDeadlineTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The desktop of two outputs at scale 1: `first` at 0,0 and `second` at
// `at`, black between them.
QImage desktopOf(const QImage &first, const QImage &second, QPoint at)
{
    const QRect whole = QRect(QPoint(), first.size()) | QRect(at, second.size());
    QImage desktop(whole.size(), QImage::Format_RGB32);
    desktop.fill(Qt::black);
    QPainter painter(&desktop);
    painter.drawImage(0, 0, first);
    painter.drawImage(at, second);
    return desktop;
}

QImage painted(QSize size, const char *colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(QLatin1String(colour)));
    return image;
}

// How many pixels of a picture are not black.
int lit(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        count += int(std::count_if(line, line + image.width(),
                                   [](QRgb pixel) { return (pixel & 0xffffff) != 0; }));
    }
    return count;
}

} // namespace

class TestImageCopy : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void matchesGrim_data();
    void matchesGrim();
    void heldPictures();
    void series();
    void runFromTheCommandLine_data();
    void runFromTheCommandLine();
    void monitorsListed();

private:
    // grim's picture of the session's desktop.
    QImage grim(const QStringList &options = {}) const;
    // Grabs with `source` until its picture is grim's, each channel within
    // `tolerance`, and grim's shows at least `shown` pixels that are not
    // black, for a while at most: sway draws a new output's background some
    // frames after it is made, black until then.
    QImage settled(ImageCopySource &source, QImage *fromGrim, int tolerance, int shown) const;
    // The series' next picture in `*last`, and whether the source says it
    // is the one before again: false where it says so and is not, or the
    // grab failed.
    bool next(QImage *last, bool *unchanged);
    // Grabs until a picture is `expected` and, where `still`, the grab after
    // it is said to be unchanged, for a while at most; false where a grab
    // was not as it said.
    bool until(const QImage &expected, QImage *last, bool still);

    std::unique_ptr<SwaySession> session;
    std::unique_ptr<ImageCopySource> source;
    QTemporaryDir dir;
};

void TestImageCopy::init()
{
    QVERIFY(dir.isValid());
    session = std::make_unique<SwaySession>(testPattern(QSize(640, 480)));
    QVERIFY2(session->isReady(), qPrintable(session->whyNot()));
    QString why;
    source = ImageCopySource::connect(&why, QFile::encodeName(session->waylandDisplay()));
    if (!source && why == WaylandSource::noCopy())
        QSKIP("this sway offers no image copy: scripts/test --in-root testing runs these tests "
              "on Debian testing's");
    QVERIFY2(source, qPrintable(why));
}

void TestImageCopy::cleanup()
{
    source.reset();
    session.reset();
}

QImage TestImageCopy::grim(const QStringList &options) const
{
    const QString file = dir.filePath(QStringLiteral("grim.png"));
    QFile::remove(file);
    const ProgramRun run =
        runProgram(QStringList{"grim"} + options + QStringList{file}, session->environment());
    return run.exitCode == 0 ? pngPixels(file) : QImage();
}

QImage TestImageCopy::settled(ImageCopySource &copy, QImage *fromGrim, int tolerance,
                              int shown) const
{
    const QDeadlineTimer deadline(20000);
    QImage ours;
    QString why;
    do {
        *fromGrim = grim();
        ours = imageOf(copy.grab(&why));
        const int off = furthestOff(ours, *fromGrim);
        if (off <= tolerance && lit(*fromGrim) >= shown)
            break;
    } while (!deadline.hasExpired());
    if (ours.isNull())
        qWarning("the grab failed: %s", qPrintable(why));
    return ours;
}

void TestImageCopy::matchesGrim_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QString>("transform");
    QTest::addColumn<int>("scale");
    // How far a channel may be off grim's: an output enlarged to the finest
    // scale is filtered bilinearly, grim's rounds apart by up to 2.
    QTest::addColumn<int>("tolerance");
    QTest::newRow("one output") << QSize() << QPoint() << QString() << 1 << 0;
    QTest::newRow("two outputs, a gap between")
        << QSize(320, 240) << QPoint(700, 120) << "normal" << 1 << 0;
    QTest::newRow("an output turned a quarter")
        << QSize(320, 240) << QPoint(640, 0) << "90" << 1 << 0;
    QTest::newRow("an output turned and mirrored")
        << QSize(320, 240) << QPoint(640, 0) << "flipped-270" << 1 << 0;
    QTest::newRow("an output at scale 2")
        << QSize(400, 300) << QPoint(640, 0) << "normal" << 2 << 2;
}

void TestImageCopy::matchesGrim()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, position);
    QFETCH(QString, transform);
    QFETCH(int, scale);
    QFETCH(int, tolerance);
    if (size.isValid())
        QVERIFY(session->addOutput(size, position, fractalPicture(size), transform, scale));
    QImage expected;
    // The outputs' pixels, all but a few of them not black.
    const int pixels =
        640 * 480 * scale * scale + (size.isValid() ? size.width() * size.height() : 0);
    const QImage ours = settled(*source, &expected, tolerance, pixels * 99 / 100);
    QVERIFY(!expected.isNull());
    const int off = furthestOff(ours, expected);
    QVERIFY2(off <= tolerance, qPrintable(difference(ours, expected)));
}

void TestImageCopy::heldPictures()
{
    // Each output's session lasts from grab to grab, and copies into the
    // memory of the last one, but never while a picture still shows it; a
    // picture outlives the source.
    const QImage second = fractalPicture(QSize(200, 150));
    QVERIFY(session->addOutput(second.size(), QPoint(640, 0), second, "normal"));
    const QImage both = desktopOf(testPattern(QSize(640, 480)), second, QPoint(640, 0));
    QImage last;
    QVERIFY(until(both, &last, false));
    QString why;
    const Frame held = source->grab(&why);
    QVERIFY(session->swaymsg({"output", "HEADLESS-1", "bg", "#c81e5a", "solid_color"}));
    const QImage red = painted(QSize(640, 480), "#c81e5a");
    QImage changed = desktopOf(red, second, QPoint(640, 0));
    QVERIFY(until(changed, &last, false));
    QCOMPARE(grim(), changed);
    QCOMPARE(imageOf(held), both);

    // The other output changes, the first not: its copy stays what it was.
    const Frame kept = source->grab(&why);
    QVERIFY(session->swaymsg({"output", "HEADLESS-2", "bg", "#1e5ac8", "solid_color"}));
    changed = desktopOf(red, painted(second.size(), "#1e5ac8"), QPoint(640, 0));
    QVERIFY(until(changed, &last, false));
    QCOMPARE(grim(), changed);
    QCOMPARE(imageOf(source->grab(&why)), changed);

    source.reset();
    QCOMPARE(imageOf(held), both);
    QCOMPARE(imageOf(kept).copy(640, 0, 200, 150), second);
}

bool TestImageCopy::next(QImage *last, bool *unchanged)
{
    QString why;
    const Frame frame = source->grab(&why);
    if (frame.isNull()) {
        qWarning("the grab failed: %s", qPrintable(why));
        return false;
    }
    const QImage image = imageOf(frame);
    *unchanged = frame.unchanged();
    const bool truthful = !*unchanged || image == *last;
    *last = image;
    return truthful;
}

bool TestImageCopy::until(const QImage &expected, QImage *last, bool still)
{
    // sway draws a change over some frames: the grab just after the one
    // that shows it may still see one.
    const QDeadlineTimer deadline(20000);
    bool unchanged = false;
    do {
        if (!next(last, &unchanged))
            return false;
        if (*last == expected && (unchanged || !still))
            return true;
    } while (!deadline.hasExpired());
    qWarning("the series did not come to the picture%s", still ? " and stay" : "");
    return false;
}

void TestImageCopy::series()
{
    // A grab on a desktop where nothing changed since the last one costs no
    // copy and says so; what it says holds, across changes of one output,
    // of another and of the outputs there are.
    const QImage first = testPattern(QSize(640, 480));
    QImage last;
    bool unchanged = true;
    QVERIFY(next(&last, &unchanged));
    QVERIFY(!unchanged);
    QCOMPARE(last, first);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(next(&last, &unchanged));
        QVERIFY(unchanged);
    }

    QVERIFY(session->swaymsg({"output", "HEADLESS-1", "bg", "#c81e5a", "solid_color"}));
    QVERIFY(until(painted(QSize(640, 480), "#c81e5a"), &last, true));
    QVERIFY(next(&last, &unchanged));
    QVERIFY(unchanged);

    const QImage second = fractalPicture(QSize(200, 150));
    QVERIFY(session->addOutput(second.size(), QPoint(640, 0), second, "normal"));
    QImage both = desktopOf(painted(QSize(640, 480), "#c81e5a"), second, QPoint(640, 0));
    QVERIFY(until(both, &last, true));
    QCOMPARE(grim(), both);

    QVERIFY(session->swaymsg({"output", "HEADLESS-2", "bg", "#1e5ac8", "solid_color"}));
    both = desktopOf(painted(QSize(640, 480), "#c81e5a"), painted(second.size(), "#1e5ac8"),
                     QPoint(640, 0));
    QVERIFY(until(both, &last, true));
    QVERIFY(next(&last, &unchanged));
    QVERIFY(unchanged);
    QCOMPARE(grim(), both);

    QVERIFY(session->swaymsg({"output", "HEADLESS-2", "disable"}));
    QVERIFY(until(painted(QSize(640, 480), "#c81e5a"), &last, true));
}

void TestImageCopy::runFromTheCommandLine_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("grimOptions");
    QTest::addColumn<QRect>("part"); // of the desktop; null for the whole
    QTest::newRow("the whole desktop") << QStringList{"-n", "1"} << QStringList() << QRect();
    QTest::newRow("with the pointer")
        << QStringList{"-n", "1", "-c"} << QStringList{"-c"} << QRect();
    // The shots after the first find the desktop unchanged and are skipped.
    QTest::newRow("three shots of a still desktop, unchanged ones skipped")
        << QStringList{"-n", "3", "--skip-unchanged"} << QStringList() << QRect();
    QTest::newRow("a monitor") << QStringList{"-n", "1", "--monitor", "HEADLESS-2"}
                               << QStringList{"-o", "HEADLESS-2"} << QRect(640, 120, 320, 240);
    QTest::newRow("a region across both outputs")
        << QStringList{"-n", "1", "-g", "600,100 200x200"} << QStringList{"-g", "600,100 200x200"}
        << QRect(600, 100, 200, 200);
}

void TestImageCopy::runFromTheCommandLine()
{
    // The program chooses the image copy itself, over the screen copy that
    // sway offers too, and saves what grim does.
    QFETCH(QStringList, options);
    QFETCH(QStringList, grimOptions);
    QFETCH(QRect, part);
    source.reset();
    const QImage second = fractalPicture(QSize(320, 240));
    QVERIFY(session->addOutput(second.size(), QPoint(640, 120), second, "normal"));
    QImage expected = desktopOf(testPattern(QSize(640, 480)), second, QPoint(640, 120));
    if (!part.isNull())
        expected = expected.copy(part);
    QTRY_COMPARE_WITH_TIMEOUT(grim(grimOptions), expected, 20000);

    const QString bin = qEnvironmentVariable("VISTREL_BIN_DIR");
    QCOMPARE(
        runProgram({bin + QStringLiteral("/source_probe"), "--no-window"}, session->environment())
            .out,
        QByteArray("imagecopy\n"));
    const QTemporaryDir shots;
    QVERIFY(shots.isValid());
    const QString out = shots.path();
    QProcessEnvironment env = session->environment();
    const QString root = dir.filePath(QStringLiteral("root"));
    QVERIFY(QDir().mkpath(root));
    env.insert(QStringLiteral("VISTREL_ROOT"), root);
    const ProgramRun run =
        runProgram(QStringList{qEnvironmentVariable("VISTREL_BIN_DIR") + QStringLiteral("/vistrel"),
                               "-q", "-d", "0", "-o", out} +
                       options,
                   env);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{"snap1.png"});
    const QImage shot = pngPixels(out + QStringLiteral("/snap1.png"));
    QVERIFY2(shot == expected, qPrintable(difference(shot, expected)));
}

void TestImageCopy::monitorsListed()
{
    // The outputs as grim and slurp know them: name, place, scale.
    QVERIFY(session->addOutput(QSize(400, 300), QPoint(640, 0), fractalPicture(QSize(400, 300)),
                               "normal", 2));
    QProcessEnvironment env = session->environment();
    env.insert(QStringLiteral("VISTREL_ROOT"), dir.path());
    const ProgramRun run = runProgram(
        {qEnvironmentVariable("VISTREL_BIN_DIR") + QStringLiteral("/vistrel"), "--list-monitors"},
        env);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.out, QByteArray("HEADLESS-1 0,0 640x480 1\nHEADLESS-2 640,0 200x150 2\n"));
}

QTEST_GUILESS_MAIN(TestImageCopy)
#include "tst_imagecopy.moc"
