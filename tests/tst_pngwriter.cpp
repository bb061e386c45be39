#include "PngWriter.h"

#include <QRandomGenerator>
#include <QtTest>

// Encoded pictures must decode to the same pixels, whether the frame is
// compressed in one piece or in bands on several cores.
class TestPngWriter : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void otherFormatsAreConverted();
};

void TestPngWriter::roundTrip_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("noise");
    QTest::newRow("1x1") << QSize(1, 1) << true;
    QTest::newRow("one column") << QSize(1, 700) << true;
    QTest::newRow("handset screen, noise") << QSize(240, 320) << true;
    QTest::newRow("in bands, odd rows") << QSize(1001, 333) << true;
    QTest::newRow("full HD, noise") << QSize(1920, 1080) << true;
    QTest::newRow("full HD, flat areas") << QSize(1920, 1080) << false;
}

void TestPngWriter::roundTrip()
{
    QFETCH(QSize, size);
    QFETCH(bool, noise);
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = noise ? (rng.generate() | 0xff000000u)
                            : qRgb((x / 64) * 20 % 256, (y / 40) * 30 % 256, 200);
    }
    const QByteArray png = PngWriter::encode(image);
    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    QImage decoded;
    QVERIFY(decoded.loadFromData(png, "PNG"));
    QCOMPARE(decoded.size(), size);
    QVERIFY(decoded.convertToFormat(QImage::Format_RGB32) == image);
    if (!noise)
        QVERIFY(png.size() < size.width() * size.height() / 50);
}

void TestPngWriter::otherFormatsAreConverted()
{
    QImage image(40, 30, QImage::Format_RGB888);
    image.fill(QColor(10, 200, 30));
    QImage decoded;
    QVERIFY(decoded.loadFromData(PngWriter::encode(image), "PNG"));
    QCOMPARE(decoded.pixel(5, 5), qRgb(10, 200, 30));
    QVERIFY(PngWriter::encode(QImage()).isEmpty());
}

QTEST_GUILESS_MAIN(TestPngWriter)
#include "tst_pngwriter.moc"
