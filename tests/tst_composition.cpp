// How a Wayland desktop's outputs make one picture, without a compositor:
// each shared-memory pixel format, each output transform with and without
// the compositor's y-invert, at each scale. tst_sources takes a few of these
// on a real sway.
#include "OutputComposition.h"
#include "ShmFormat.h"

#include "FrameImage.h"
#include "PictureCompare.h"

#include <QtTest>

#include <wayland-client-protocol.h>

namespace {

// A picture whose every pixel differs, so that any pixel out of place shows.
QImage distinct(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(40 * x + 7, 50 * y + 3, (x * 13 + y * 31) & 0xff));
    }
    return image;
}

// The copy that a compositor hands over of an output showing `desktop`: the
// panel's scan-out order, as wl_output's transform describes it, built with
// Qt's own image operations.
QImage scannedOut(const QImage &desktop, int transform, bool yInvert)
{
    QImage copy = desktop;
    if (transform >= WL_OUTPUT_TRANSFORM_FLIPPED)
        copy = copy.mirrored(true, false);
    copy = copy.transformed(QTransform().rotate(-90.0 * (transform & 3)));
    return yInvert ? copy.mirrored(false, true) : copy;
}

const char *const transformNames[] = {"normal",  "90",         "180",         "270",
                                      "flipped", "flipped-90", "flipped-180", "flipped-270"};

} // namespace

class TestComposition : public QObject
{
    Q_OBJECT

private slots:
    void formats_data();
    void formats();
    void outputs_data();
    void outputs();
    void oneOutputIsTakenAsItIs();
};

void TestComposition::formats_data()
{
    QTest::addColumn<uint>("format");
    QTest::addColumn<QByteArray>("bytes"); // one pixel, as it lies in memory
    QTest::addColumn<uint>("pixel");       // 0xffRRGGBB, or 0 for a format that cannot be read

    // Red 0x12, green 0x34, blue 0x56 in each.
    QTest::newRow("XRGB8888") << uint(WL_SHM_FORMAT_XRGB8888) << QByteArray("\x56\x34\x12\x00", 4)
                              << 0x00123456u;
    QTest::newRow("ARGB8888") << uint(WL_SHM_FORMAT_ARGB8888) << QByteArray("\x56\x34\x12\xff", 4)
                              << 0xff123456u;
    QTest::newRow("XBGR8888") << uint(WL_SHM_FORMAT_XBGR8888) << QByteArray("\x12\x34\x56\x00", 4)
                              << 0xff123456u;
    QTest::newRow("ABGR8888") << uint(WL_SHM_FORMAT_ABGR8888) << QByteArray("\x12\x34\x56\x80", 4)
                              << 0xff123456u;
    // 10 bits a channel: the top 8 are kept.
    const quint32 rgb30 = quint32(0x12) << 22 | quint32(0x34) << 12 | quint32(0x56) << 2;
    const quint32 bgr30 = quint32(0x56) << 22 | quint32(0x34) << 12 | quint32(0x12) << 2;
    QTest::newRow("XRGB2101010") << uint(WL_SHM_FORMAT_XRGB2101010)
                                 << QByteArray(reinterpret_cast<const char *>(&rgb30), 4)
                                 << 0xff123456u;
    QTest::newRow("XBGR2101010") << uint(WL_SHM_FORMAT_XBGR2101010)
                                 << QByteArray(reinterpret_cast<const char *>(&bgr30), 4)
                                 << 0xff123456u;
    // 5-6-5: each channel widened with its top bits repeated.
    QTest::newRow("RGB565 white") << uint(WL_SHM_FORMAT_RGB565) << QByteArray("\xff\xff", 2)
                                  << 0xffffffffu;
    QTest::newRow("RGB565 red") << uint(WL_SHM_FORMAT_RGB565) << QByteArray("\x00\xf8", 2)
                                << 0xffff0000u;
    QTest::newRow("RGB888") << uint(WL_SHM_FORMAT_RGB888) << QByteArray("\x56\x34\x12", 3)
                            << 0xff123456u;
    QTest::newRow("BGR888") << uint(WL_SHM_FORMAT_BGR888) << QByteArray("\x12\x34\x56", 3)
                            << 0xff123456u;
    QTest::newRow("YUYV cannot be read") << uint(WL_SHM_FORMAT_YUYV) << QByteArray() << 0u;
}

void TestComposition::formats()
{
    QFETCH(uint, format);
    QFETCH(QByteArray, bytes);
    QFETCH(uint, pixel);
    const ShmFormat::Layout layout = ShmFormat::layoutOf(format);
    QCOMPARE(layout == ShmFormat::Layout::Invalid, pixel == 0);
    if (pixel == 0)
        return;
    // Three pixels in a row: each is converted, not only the first.
    const QByteArray row = bytes + bytes + bytes;
    quint32 out[3] = {};
    ShmFormat::convertRow(layout, reinterpret_cast<const uchar *>(row.constData()), 3, out);
    for (const quint32 converted : out)
        QCOMPARE(converted | 0xff000000u, pixel | 0xff000000u); // the top byte is not looked at
}

void TestComposition::outputs_data()
{
    QTest::addColumn<int>("transform");
    QTest::addColumn<bool>("yInvert");
    QTest::addColumn<int>("scale");
    for (int transform = 0; transform < 8; ++transform) {
        for (const bool yInvert : {false, true}) {
            for (const int scale : {1, 2}) {
                QTest::addRow("%s%s, scale %d", transformNames[transform],
                              yInvert ? ", y-inverted" : "", scale)
                    << transform << yInvert << scale;
            }
        }
    }
}

void TestComposition::outputs()
{
    QFETCH(int, transform);
    QFETCH(bool, yInvert);
    QFETCH(int, scale);

    // Output A shows 5x3 logical pixels at `scale`, at the desktop's origin;
    // output B 3x3 at scale 2, lower right of it. The desktop is taken at
    // scale 2, the finer one.
    const QImage shownOnA = distinct(QSize(5, 3) * scale);
    const QImage copyOfA = scannedOut(shownOnA, transform, yInvert);
    const Frame uprightA = OutputComposition::upright(frameOf(copyOfA), yInvert, transform);
    QVERIFY(imageOf(uprightA) == shownOnA);

    QImage shownOnB(6, 6, QImage::Format_RGB32);
    shownOnB.fill(QColor(200, 30, 90));
    const std::vector<OutputComposition::Piece> pieces{
        {uprightA, QRect(0, 0, 5, 3)},
        {frameOf(shownOnB), QRect(5, 1, 3, 3)},
    };
    QString why;
    const QImage whole = imageOf(OutputComposition::compose(pieces, &why));
    QCOMPARE(whole.size(), QSize(16, 8));

    const QImage onA = whole.copy(0, 0, 10, 6);
    if (scale == 2) {
        QVERIFY(onA == shownOnA);
    } else {
        // Enlarged with bilinear filtering, as Qt's smooth scaling does it.
        const QImage enlarged =
            shownOnA.scaled(10, 6, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QVERIFY2(furthestOff(onA, enlarged) <= 2,
                 qPrintable(QString::number(furthestOff(onA, enlarged))));
    }
    QVERIFY(whole.copy(10, 2, 6, 6) == shownOnB);
    // What no output covers is black.
    QImage black(6, 2, QImage::Format_RGB32);
    black.fill(Qt::black);
    QVERIFY(whole.copy(10, 0, 6, 2) == black);
    QVERIFY(whole.copy(0, 6, 6, 2) == black);
}

void TestComposition::oneOutputIsTakenAsItIs()
{
    // One upright output at its own scale needs no picture of its own.
    const Frame copy = frameOf(distinct(QSize(8, 6)));
    const Frame upright = OutputComposition::upright(copy, false, WL_OUTPUT_TRANSFORM_NORMAL);
    QCOMPARE(upright.row(0), copy.row(0));
    QString why;
    const Frame whole = OutputComposition::compose({{upright, QRect(100, 50, 4, 3)}}, &why);
    QCOMPARE(whole.row(0), copy.row(0));
}

QTEST_GUILESS_MAIN(TestComposition)
#include "tst_composition.moc"
