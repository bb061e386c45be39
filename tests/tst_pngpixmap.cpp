/*
 * Runs PngPixmap::load() on two sets of files and judges the picture it returns. Files of the
 * first set are saved by Qt in several pixel formats and reread through QImage for comparison;
 * those of the second are raw bytes, some taken from a PNG built by hand, and must load as null.
 * Each test slot runs once for every row of its _data() partner, and the files share one temporary
 * directory that lasts as long as the test object.
 */
#include "PngPixmap.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <zlib.h>

// Pictures read with libpng must have the pixels Qt's own readers give them,
// whatever the file's colour type; what is not a readable PNG must neither
// crash nor allocate what its header claims.
class TestPngPixmap : public QObject
{
    Q_OBJECT
private slots:
    void samePixelsAsQt_data();
    void samePixelsAsQt();
    void unreadableFilesGiveNull_data();
    void unreadableFilesGiveNull();

private:
    QString write(const QString &name, const QByteArray &bytes);
    QTemporaryDir dir;
};

namespace {

// A picture with every kind of pixel: colours, greys and see-through parts.
QImage sample()
{
    QImage image(37, 23, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(0, 0, 20, 23, QColor(200, 30, 90));
    // Lies over the opaque block in columns 10 to 19 and over nothing from column 20 on, so the
    // picture holds both blended and half see-through pixels.
    painter.fillRect(10, 5, 27, 10, QColor(40, 160, 250, 128));
    painter.setPen(Qt::black);
    painter.drawLine(0, 22, 36, 0);
    return image;
}

QByteArray chunk(const char *type, const QByteArray &data)
{
    // The CRC covers the type and the data but not the length, so these two are joined first.
    QByteArray body = QByteArray(type, 4) + data;
    char length[4], crc[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    qToBigEndian<quint32>(
        quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))),
        crc);
    return QByteArray(length, 4) + body + QByteArray(crc, 4);
}

// A PNG whose header claims `width` x `height` RGBA pixels, with one row of data.
QByteArray claimedSize(quint32 width, quint32 height)
{
    // The last three bytes stay zero: deflate, the standard filter method, no interlacing.
    char ihdr[13] = {};
    qToBigEndian<quint32>(width, ihdr);
    qToBigEndian<quint32>(height, ihdr + 4);
    ihdr[8] = 8; // bits per channel
    ihdr[9] = 6; // RGBA
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", QByteArray(ihdr, 13)) +
           chunk("IDAT", QByteArray::fromHex("789c6300000000010001")) + chunk("IEND", {});
}

} // namespace

QString TestPngPixmap::write(const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    // Leaving the function closes the file and flushes its buffer, so the caller can load the path
    // at once.
    return path;
}

void TestPngPixmap::samePixelsAsQt_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("fileFormat");
    QTest::newRow("RGBA") << int(QImage::Format_ARGB32) << QByteArray("PNG");
    QTest::newRow("RGB") << int(QImage::Format_RGB32) << QByteArray("PNG");
    QTest::newRow("grey") << int(QImage::Format_Grayscale8) << QByteArray("PNG");
    QTest::newRow("palette") << int(QImage::Format_Indexed8) << QByteArray("PNG");
    QTest::newRow("one bit") << int(QImage::Format_Mono) << QByteArray("PNG");
    QTest::newRow("16 bits per channel") << int(QImage::Format_RGBA64) << QByteArray("PNG");
    // Saved under a .png name like the other rows, so the suffix does not match the content.
    QTest::newRow("not a PNG: BMP") << int(QImage::Format_RGB32) << QByteArray("BMP");
}

void TestPngPixmap::samePixelsAsQt()
{
    QFETCH(int, format);
    QFETCH(QByteArray, fileFormat);
    const QString path = dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".png");
    QVERIFY(sample().convertToFormat(QImage::Format(format)).save(path, fileFormat));

    const QImage expected(path);
    // Two null images would compare equal below, so the reference must have loaded.
    QVERIFY(!expected.isNull());
    const QImage read = PngPixmap::load(path).toImage();
    QCOMPARE(read.size(), expected.size());
    // The two readers may pick different pixel formats for one file; a common format leaves only
    // the pixels to compare.
    QCOMPARE(read.convertToFormat(QImage::Format_ARGB32),
             expected.convertToFormat(QImage::Format_ARGB32));
}

void TestPngPixmap::unreadableFilesGiveNull_data()
{
    const QByteArray whole = claimedSize(2, 1);
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("signature only") << whole.left(8);
    // IEND stands at offset 59, so 39 bytes remain: the signature (8), the header chunk (25) and
    // the first 6 bytes of the IDAT chunk.
    QTest::newRow("cut in the data") << whole.left(whole.indexOf("IEND") - 20);
    QTest::newRow("header checksum wrong") << QByteArray(whole).replace(29, 1, "\x00");
    // At four bytes per pixel this would need 14.4 GB.
    QTest::newRow("claims 60000x60000") << claimedSize(60000, 60000);
    QTest::newRow("text") << QByteArray("not a picture\n");
}

void TestPngPixmap::unreadableFilesGiveNull()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(PngPixmap::load(write(QStringLiteral("bad.png"), bytes)).isNull());
    QVERIFY(PngPixmap::load(dir.filePath(QStringLiteral("missing.png"))).isNull());
}

QTEST_MAIN(TestPngPixmap)
#include "tst_pngpixmap.moc"
