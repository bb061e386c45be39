#include "FrameImage.h"
#include "OneCore.h"
#include "PngWriter.h"
#include "Shooter.h"
#include "TestPattern.h"

#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <mutex>
#include <thread>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

// Encoded pictures must decode to the same pixels in every reader, whether
// the frame is compressed on one core or on several, and whatever filter
// each row gets; rows still on their way are waited for; in a series, what
// is kept of the last picture gives the file a fresh encode would.
class TestPngWriter : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void filtersSuitTheRows_data();
    void filtersSuitTheRows();
    void framesWithWiderRows();
    void rowsStillComingIn();
    void rowsThatNeverCame();
    void shotsKeptWhileTheNextIsTaken();
    void encodesOnSeveralThreadsAtOnce();
    void seriesUsesUnchangedBlocksAgain_data();
    void seriesUsesUnchangedBlocksAgain();
    void unchangedMarkSparesTheComparison();
};

namespace {

// The pixels as a decoder with its own inflate and unfiltering sees them
// (Qt's reader and ImageMagick both use libpng).
QImage decodedBySecondReader(const QByteArray &png)
{
    int width = 0, height = 0, channels = 0;
    stbi_uc *pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc *>(png.constData()),
                                            int(png.size()), &width, &height, &channels, 3);
    if (!pixels)
        return {};
    QImage image = QImage(pixels, width, height, 3 * width, QImage::Format_RGB888)
                       .convertToFormat(QImage::Format_RGB32);
    stbi_image_free(pixels);
    return image;
}

// What pngcheck, which checks every chunk's CRC and the zlib stream, says
// of the file; empty when it finds it sound.
QByteArray pngcheckComplaint(const QByteArray &png)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("shot.png")));
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
        return "cannot write the file";
    file.close();
    QProcess check;
    check.start(QStringLiteral("pngcheck"), {"-q", file.fileName()});
    if (!check.waitForFinished(60000))
        return "pngcheck did not run";
    return check.exitCode() == 0 ? QByteArray() : check.readAllStandardOutput();
}

// Runs `encode` on one core.
QByteArray encodeOnOneCore(const QImage &image)
{
    const OneCore pinned;
    return PngWriter::encode(frameOf(image));
}

QImage picture(const QString &content, QSize size)
{
    if (content == QLatin1String("desktop"))
        return desktopPicture(size);
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            if (content == QLatin1String("noise"))
                line[x] = rng.generate() | 0xff000000u;
            else if (content == QLatin1String("flat areas"))
                line[x] = qRgb((x / 64) * 20 % 256, (y / 40) * 30 % 256, 200);
            else // a smooth gradient with grain, as photographs have
                line[x] = qRgb((x + y) / 8 % 256, (x * 3 + int(rng.bounded(3))) % 256, y % 256);
        }
    }
    return image;
}

// The rows of `image` written into a frame's memory from another thread,
// bottom first, a few at a time, as no real display can be made to: rows
// from `lastRow` up never come. The frame is filled with a colour the
// picture lacks until then.
class LateRows : public Frame::Arrival
{
public:
    LateRows(const QImage &image, int lastRow)
        : memory(size_t(image.width()) * size_t(image.height()), 0xff00ff00u),
          firstIn(image.height()), lastRow(lastRow)
    {
        writer = std::thread([this, image] {
            for (int y = image.height() - 1; y >= 0; --y) {
                if (y >= this->lastRow)
                    std::memcpy(&memory[size_t(y) * size_t(image.width())], image.constScanLine(y),
                                size_t(image.width()) * 4);
                if (y % 64 == 0) {
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
                    const std::lock_guard<std::mutex> lock(mutex);
                    firstIn = std::max(y, this->lastRow);
                    done = y == 0;
                    changed.notify_all();
                }
            }
        });
    }
    ~LateRows() override { writer.join(); }

    void waitFor(int row) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return done || row >= firstIn; });
    }

    bool finish(QString *why) override
    {
        waitFor(0);
        if (lastRow > 0)
            *why = QStringLiteral("the display went away");
        return lastRow == 0;
    }

    std::vector<quint32> memory;

private:
    std::mutex mutex;
    std::condition_variable changed;
    int firstIn;
    bool done = false;
    const int lastRow;
    std::thread writer;
};

Frame lateFrame(const QImage &image, int lastRow)
{
    const auto rows = std::make_shared<LateRows>(image, lastRow);
    return Frame(image.width(), image.height(), qsizetype(image.width()) * 4, rows->memory.data(),
                 rows, rows);
}

class LateSource : public ScreenSource
{
public:
    LateSource(const QImage &image, int lastRow) : image(image), lastRow(lastRow) {}
    Frame grab(QString *) override { return lateFrame(image, lastRow); }
    SourceChoice::Kind kind() const override { return SourceChoice::Kind::None; }

private:
    const QImage image;
    const int lastRow;
};

// Hands out the pictures it is given in turn; those in `marked` as the
// source's last picture again, unchanged.
class TakingTurns : public ScreenSource
{
public:
    explicit TakingTurns(QList<QImage> images, QList<qsizetype> marked = {})
        : images(std::move(images)), marked(std::move(marked))
    {
    }
    Frame grab(QString *) override
    {
        const Frame frame = frameOf(images[next % images.size()]);
        return marked.contains(next++) ? frame.unchangedSinceLast() : frame;
    }
    SourceChoice::Kind kind() const override { return SourceChoice::Kind::None; }

private:
    const QList<QImage> images;
    const QList<qsizetype> marked;
    qsizetype next = 0;
};

} // namespace

void TestPngWriter::roundTrip_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("content");
    QTest::newRow("1x1") << QSize(1, 1) << "noise";
    QTest::newRow("one column") << QSize(1, 700) << "noise";
    // Rows whose pixels are not a multiple of four wide.
    QTest::newRow("5 wide, gradient") << QSize(5, 900) << "gradient";
    QTest::newRow("handset screen, noise") << QSize(240, 320) << "noise";
    QTest::newRow("handset screen, desktop") << QSize(240, 320) << "desktop";
    QTest::newRow("odd size, gradient") << QSize(1001, 733) << "gradient";
    QTest::newRow("full HD, noise") << QSize(1920, 1080) << "noise";
    QTest::newRow("full HD, flat areas") << QSize(1920, 1080) << "flat areas";
    QTest::newRow("full HD, desktop") << QSize(1920, 1080) << "desktop";
    // Wider than the colour count of a row keeps track of.
    QTest::newRow("very wide, noise") << QSize(9001, 40) << "noise";
}

void TestPngWriter::roundTrip()
{
    QFETCH(QSize, size);
    QFETCH(QString, content);
    const QImage image = picture(content, size);
    const QByteArray png = PngWriter::encode(frameOf(image));
    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    const QByteArray complaint = pngcheckComplaint(png);
    QVERIFY2(complaint.isEmpty(), complaint.constData());
    QImage decoded;
    QVERIFY(decoded.loadFromData(png, "PNG"));
    QCOMPARE(decoded.size(), size);
    QVERIFY(decoded.convertToFormat(QImage::Format_RGB32) == image);
    QVERIFY(decodedBySecondReader(png) == image);

    // On one core, the same file.
    QCOMPARE(encodeOnOneCore(image), png);
    if (content == QLatin1String("flat areas"))
        QVERIFY2(png.size() < size.width() * size.height() / 50, QByteArray::number(png.size()));
}

void TestPngWriter::filtersSuitTheRows_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("photoInText");
    // Text and windows: rows left unfiltered, so no larger than None for
    // every row gives.
    QTest::newRow("desktop") << "desktop" << false;
    // A photograph in a window beside text: its rows are filtered, the
    // text's rows above and below it are not, so no larger than the better
    // of None and Sub for every row.
    QTest::newRow("photograph in a desktop") << "desktop" << true;
    // Grainy gradients, as photographs: filtered, far smaller than None.
    QTest::newRow("gradient") << "gradient" << false;
}

void TestPngWriter::filtersSuitTheRows()
{
    QFETCH(QString, content);
    QFETCH(bool, photoInText);
    QImage image = picture(content, QSize(1920, 1080));
    if (photoInText)
        QPainter(&image).drawImage(960, 200, picture(QStringLiteral("gradient"), QSize(900, 600)));
    const Frame frame = frameOf(image);
    const auto deflated = [&](PngWriter::OneFilter only) {
        return qCompress(PngWriter::filteredRows(frame, only), 1).size();
    };
    const qsizetype chosen = deflated(PngWriter::OneFilter::Chosen);
    const qsizetype none = deflated(PngWriter::OneFilter::None);
    const qsizetype best = std::min(none, deflated(PngWriter::OneFilter::Sub));
    const QByteArray sizes = QByteArray::number(chosen) + " bytes; None " +
                             QByteArray::number(none) + ", the better " + QByteArray::number(best);
    if (content == QLatin1String("gradient"))
        QVERIFY2(chosen < none * 4 / 5, sizes.constData());
    else
        QVERIFY2(chosen <= best + best / 50, sizes.constData());
}

void TestPngWriter::framesWithWiderRows()
{
    // A grab hands out the display's memory as it is, rows padded or not;
    // the padding and the unused top byte never reach the file.
    const QImage image = picture(QStringLiteral("noise"), QSize(37, 23));
    const int stride = 41;
    std::vector<quint32> memory(size_t(stride) * 23, 0xdeadbeefu);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            memory[size_t(y * stride + x)] = image.pixel(x, y) & 0x00ffffffu;
    const Frame frame(37, 23, stride * 4, memory.data(), nullptr);
    QVERIFY(decodedBySecondReader(PngWriter::encode(frame)) == image);
    QVERIFY(PngWriter::encode(Frame()).isEmpty());
}

void TestPngWriter::rowsStillComingIn()
{
    // Rows come in from the bottom, so every block but the last would find
    // its rows not yet there.
    const QImage image = picture(QStringLiteral("desktop"), QSize(1920, 1080));
    QString why;
    const Frame frame = lateFrame(image, 0);
    QVERIFY(decodedBySecondReader(PngWriter::encode(frame)) == image);
    QVERIFY(frame.arrived(&why));
    QVERIFY(imageOf(lateFrame(image, 0)) == image);
}

void TestPngWriter::rowsThatNeverCame()
{
    // Rows that never came are no shot: the shooter says why and writes
    // nothing, not even over the file that is there.
    const QImage image = picture(QStringLiteral("gradient"), QSize(640, 480));
    Shooter shooter(std::make_unique<LateSource>(image, 300));
    QString why;
    QVERIFY(shooter.take(&why).isEmpty());
    QCOMPARE(why, QStringLiteral("the display went away"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shot.png"));
    QFile before(path);
    QVERIFY(before.open(QIODevice::WriteOnly) && before.write("kept") == 4);
    before.close();
    QVERIFY(!shooter.shoot(path, &why));
    QCOMPARE(why, QStringLiteral("the display went away"));
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), QByteArray("kept"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"shot.png"});
}

void TestPngWriter::shotsKeptWhileTheNextIsTaken()
{
    // A shooter writes each shot into the memory of the last one once its
    // caller has let go of it (here a smaller picture into a larger one's),
    // and never while the caller holds it.
    const QImage large = picture(QStringLiteral("desktop"), QSize(1920, 1080));
    const QImage small = picture(QStringLiteral("noise"), QSize(800, 600));
    Shooter shooter(std::make_unique<TakingTurns>(QList<QImage>{large, small, large}));
    QString why;
    QVERIFY(decodedBySecondReader(shooter.take(&why)) == large);
    const QByteArray held = shooter.take(&why);
    const QByteArray complaint = pngcheckComplaint(held);
    QVERIFY2(complaint.isEmpty(), complaint.constData());
    QVERIFY(decodedBySecondReader(held) == small);
    const QByteArray copy(held.constData(), held.size());
    QVERIFY(decodedBySecondReader(shooter.take(&why)) == large);
    QCOMPARE(held, copy);
}

void TestPngWriter::encodesOnSeveralThreadsAtOnce()
{
    // The threads that take the blocks are shared by every encode of the
    // process: encodes started together each get their own picture back.
    PngWriter::startThreads();
    const QList<QImage> images{picture(QStringLiteral("desktop"), QSize(1920, 1080)),
                               picture(QStringLiteral("noise"), QSize(1280, 1024)),
                               picture(QStringLiteral("gradient"), QSize(1001, 1733)),
                               picture(QStringLiteral("flat areas"), QSize(2560, 1440))};
    std::vector<QList<QByteArray>> files(size_t(images.size())); // one per caller
    std::vector<std::thread> callers;
    for (qsizetype i = 0; i < images.size(); ++i) {
        callers.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round)
                files[size_t(i)] << PngWriter::encode(frameOf(images[i]));
        });
    }
    for (std::thread &caller : callers)
        caller.join();
    for (qsizetype i = 0; i < images.size(); ++i) {
        for (const QByteArray &png : files[size_t(i)])
            QVERIFY(decodedBySecondReader(png) == images[i]);
    }
}

void TestPngWriter::seriesUsesUnchangedBlocksAgain_data()
{
    QTest::addColumn<QString>("change");
    // Whether anything is compressed again.
    QTest::addColumn<bool>("compressed");
    QTest::newRow("nothing") << "nothing" << false;
    QTest::newRow("the unused top byte") << "top byte" << false;
    QTest::newRow("a window") << "window" << true;
    // Rows at the edges of the blocks the encoder may cut the picture in.
    for (int y : {0, 1, 15, 16, 63, 64, 65, 1078, 1079})
        QTest::addRow("one pixel of row %d", y) << QStringLiteral("pixel %1").arg(y) << true;
    QTest::newRow("every pixel moved") << "moved" << true;
    QTest::newRow("the size") << "size" << true;
}

void TestPngWriter::seriesUsesUnchangedBlocksAgain()
{
    // An encoder keeps what it compressed of the last picture: the next one
    // gets the very file a fresh encode of it would write, whatever changed.
    QFETCH(QString, change);
    QFETCH(bool, compressed);
    const QImage first = picture(QStringLiteral("desktop"), QSize(1920, 1080));
    QImage second = first.copy();
    if (change == QLatin1String("top byte")) {
        for (int y = 0; y < second.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(second.scanLine(y));
            for (int x = 0; x < second.width(); ++x)
                line[x] &= 0x00ffffffu;
        }
    } else if (change == QLatin1String("window")) {
        QPainter(&second).drawImage(500, 300, picture(QStringLiteral("gradient"), QSize(640, 400)));
    } else if (change.startsWith(QLatin1String("pixel "))) {
        const int y = change.mid(6).toInt();
        second.setPixel(1000, y, ~first.pixel(1000, y) | 0xff000000u);
    } else if (change == QLatin1String("moved")) {
        QPainter(&second).drawImage(1, 1, first);
    } else if (change == QLatin1String("size")) {
        second = picture(QStringLiteral("desktop"), QSize(1280, 720));
    }
    PngWriter::Encoder encoder;
    encoder.encode(frameOf(first));
    PngWriter::Timing timing;
    const QByteArray png = encoder.encode(frameOf(second), &timing);
    QCOMPARE(png, PngWriter::encode(frameOf(second)));
    QVERIFY(decodedBySecondReader(png) == second.convertToFormat(QImage::Format_RGB32));
    QCOMPARE(timing.deflate > 0, compressed);
    QCOMPARE(encoder.encode(frameOf(first)), PngWriter::encode(frameOf(first)));
}

void TestPngWriter::unchangedMarkSparesTheComparison()
{
    // A source may say that a picture is its last one again: nothing is
    // compared then.
    const QImage a = picture(QStringLiteral("desktop"), QSize(800, 600));
    QString why;
    Shooter marked(std::make_unique<TakingTurns>(QList<QImage>{a, a}, QList<qsizetype>{1}));
    const QByteArray first = marked.take(&why);
    QCOMPARE(marked.take(&why), first);
    QCOMPARE(marked.lastTiming().encode.compare, 0.0);
    QCOMPARE(marked.lastTiming().encode.deflate, 0.0);
}

QTEST_MAIN(TestPngWriter)
#include "tst_pngwriter.moc"
