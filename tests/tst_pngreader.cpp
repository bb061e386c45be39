#include "PngReader.h"

#include <QtEndian>
#include <QtTest>

#include <png.h>
#include <zlib.h>

#include <malloc.h>
#include <sys/mman.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VISTREL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VISTREL_ASAN 1
#endif
#endif
#ifdef VISTREL_ASAN
// The sanitizer's allocator keeps its own count (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// The reader's own path (8-bit RGB and RGBA) must give libpng's pixels for
// every filter, row width and chunk layout; files it does not know go to
// libpng; damaged files are refused, however far the damage is.
class TestPngReader : public QObject
{
    Q_OBJECT
private slots:
    void sameAsLibpng_data();
    void sameAsLibpng();
    void damagedFilesRefused_data();
    void damagedFilesRefused();
    void largeFilesNotPlaced();
    void claimsBeyondTheStream_data();
    void claimsBeyondTheStream();
    void memoryKeptFromFileToFile();
    void filesThatStand_data();
    void filesThatStand();
    void standingPicturesHeld();
};

namespace {

struct Picture
{
    int width = 0, height = 0;
    std::vector<quint32> pixels;
    int placed = 0; // how often the reader asked for memory

    PngRead::Place place()
    {
        return [this](int w, int h, qsizetype *bytesPerLine) {
            ++placed;
            width = w;
            height = h;
            pixels.assign(size_t(w) * size_t(h), 0);
            *bytesPerLine = qsizetype(w) * 4;
            return reinterpret_cast<uchar *>(pixels.data());
        };
    }
};

// What a file's PNG writer is asked for.
struct Written
{
    int width = 37, height = 71; // rows inflated in more than one go
    int colour = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    int filters = PNG_ALL_FILTERS;
    int interlace = PNG_INTERLACE_NONE;
    size_t idatBytes = 8192; // the most in one IDAT chunk
    bool gamma = false, transparentColour = false, text = false;
};

// Pixels in memory that the system gives only where they are written, as
// it gives a run's pictures: a size claimed costs nothing until rows come.
struct Untouched
{
    void *memory = MAP_FAILED;
    size_t bytes = 0;
    int width = 0;

    ~Untouched()
    {
        if (memory != MAP_FAILED)
            munmap(memory, bytes);
    }

    PngRead::Place place()
    {
        return [this](int w, int h, qsizetype *bytesPerLine) -> uchar * {
            bytes = size_t(w) * size_t(h) * 4;
            width = w;
            memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            *bytesPerLine = qsizetype(w) * 4;
            return memory == MAP_FAILED ? nullptr : static_cast<uchar *>(memory);
        };
    }
};

// The bytes this process has taken from its heap and not given back.
size_t heapInUse()
{
#ifdef VISTREL_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Bytes that keep every filter busy: gradients, edges, noise and, in RGBA,
// alpha from clear to opaque.
uchar sample(int x, int y, int channel)
{
    const quint32 noise = quint32(x * 7919 + y * 104729 + channel * 31) * 2654435761u >> 24;
    if (y % 3 == 0)
        return uchar(x * 5 + channel * 40 + y);
    return uchar(((x / 4 + y / 5) % 2 ? 200 : 30) + (noise & 15));
}

void collect(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

QByteArray write(const Written &w)
{
    QByteArray file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &file, collect, nullptr);
    png_set_IHDR(png, info, png_uint_32(w.width), png_uint_32(w.height), w.depth, w.colour,
                 w.interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, w.filters);
    png_color greys[256];
    for (int i = 0; i < 256; ++i)
        greys[i] = png_color{png_byte(i), png_byte(i), png_byte(i)};
    if (w.colour == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, greys, 256);
    png_set_compression_buffer_size(png, w.idatBytes);
    if (w.gamma)
        png_set_gAMA(png, info, 1.0);
    png_color_16 colour{};
    colour.red = sample(0, 0, 0);
    colour.green = sample(0, 0, 1);
    colour.blue = sample(0, 0, 2);
    if (w.transparentColour)
        png_set_tRNS(png, info, nullptr, 0, &colour);
    png_text comment{};
    comment.compression = PNG_TEXT_COMPRESSION_NONE;
    comment.key = const_cast<char *>("Comment");
    comment.text = const_cast<char *>("a test picture");
    if (w.text)
        png_set_text(png, info, &comment, 1);
    png_write_info(png, info);
    const int channels = w.colour == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                         : w.colour == PNG_COLOR_TYPE_RGB     ? 3
                                                              : 1;
    const int bytesPerSample = w.depth / 8;
    std::vector<png_byte> row(size_t(w.width * channels * bytesPerSample));
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < w.height; ++y) {
            for (int x = 0; x < w.width; ++x) {
                for (int c = 0; c < channels * bytesPerSample; ++c)
                    row[size_t(x * channels * bytesPerSample + c)] = sample(x, y, c);
            }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

// libpng's reading of `file`, in the same layout.
bool libpng(const QByteArray &file, Picture *picture)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    return png_image_begin_read_from_memory(&png, file.constData(), size_t(file.size())) &&
           PngRead::finish(png, qint64(1) << 32, picture->place());
}

// The offset of the first chunk of `type` in `file`, or -1.
qsizetype chunkAt(const QByteArray &file, const char *type)
{
    for (qsizetype at = 8; at + 12 <= file.size();) {
        if (file.mid(at + 4, 4) == type)
            return at;
        at += 12 + qFromBigEndian<quint32>(file.constData() + at);
    }
    return -1;
}

// Sets the CRC of the chunk at `at` to what its type and data give.
void mendCrc(QByteArray *file, qsizetype at)
{
    const quint32 length = qFromBigEndian<quint32>(file->constData() + at);
    const auto *typeAndData = reinterpret_cast<const Bytef *>(file->constData() + at + 4);
    qToBigEndian(quint32(crc32(0, typeAndData, 4 + length)), file->data() + at + 8 + length);
}

// `file` with the deflate stream of its one IDAT chunk replaced by `stream`.
QByteArray withStream(const QByteArray &file, const QByteArray &stream)
{
    const qsizetype at = chunkAt(file, "IDAT");
    const quint32 length = qFromBigEndian<quint32>(file.constData() + at);
    QByteArray chunk(8, '\0');
    qToBigEndian(quint32(stream.size()), chunk.data());
    std::memcpy(chunk.data() + 4, "IDAT", 4);
    chunk += stream + QByteArray(4, '\0');
    QByteArray out = file.left(at) + chunk + file.mid(at + 12 + length);
    mendCrc(&out, at);
    return out;
}

// The rows of a written file as they are deflated: a filter byte and the
// filtered bytes each.
QByteArray inflated(const QByteArray &file)
{
    const qsizetype at = chunkAt(file, "IDAT");
    const quint32 length = qFromBigEndian<quint32>(file.constData() + at);
    QByteArray stream = file.mid(at + 8, length);
    QByteArray rows(1 << 20, '\0');
    uLongf size = uLongf(rows.size());
    uncompress(reinterpret_cast<Bytef *>(rows.data()), &size,
               reinterpret_cast<const Bytef *>(stream.constData()), uLong(stream.size()));
    rows.resize(qsizetype(size));
    return rows;
}

QByteArray deflated(const QByteArray &rows)
{
    QByteArray out(qsizetype(compressBound(uLong(rows.size()))), '\0');
    uLongf size = uLongf(out.size());
    compress(reinterpret_cast<Bytef *>(out.data()), &size,
             reinterpret_cast<const Bytef *>(rows.constData()), uLong(rows.size()));
    out.resize(qsizetype(size));
    return out;
}

// A file written as `w` whose header claims `width` x `height` and whose
// stream inflates to `rows`.
QByteArray claiming(const Written &w, quint32 width, quint32 height, const QByteArray &rows)
{
    QByteArray file = write(w);
    qToBigEndian(width, file.data() + 16);
    qToBigEndian(height, file.data() + 20);
    mendCrc(&file, 8);
    return withStream(file, deflated(rows));
}

// `count` rows of `bytes` bytes each, unfiltered, of noise that deflate
// cannot shrink.
QByteArray noiseRows(int count, int bytes)
{
    QByteArray rows(qsizetype(count) * (1 + bytes), '\0');
    quint32 state = 1;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        if (i % (1 + bytes) != 0)
            rows[i] = char(state >> 24);
    }
    return rows;
}

} // namespace

void TestPngReader::sameAsLibpng_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("colour");
    QTest::addColumn<int>("filters");
    QTest::addColumn<int>("idatBytes");
    // 0: as written, 1: 16-bit, 2: interlaced, 3: gAMA, 4: tRNS, 5: text, 6: no IEND
    QTest::addColumn<int>("otherwise");

    const std::pair<const char *, int> colours[] = {{"RGB", PNG_COLOR_TYPE_RGB},
                                                    {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA}};
    const std::pair<const char *, int> filters[] = {
        {"None", PNG_FILTER_NONE},   {"Sub", PNG_FILTER_SUB},     {"Up", PNG_FILTER_UP},
        {"Average", PNG_FILTER_AVG}, {"Paeth", PNG_FILTER_PAETH}, {"mixed", PNG_ALL_FILTERS}};
    // One pixel; fewer than the vector loops take at once; more.
    for (const int width : {1, 5, 37}) {
        for (const auto &[colourName, colour] : colours) {
            for (const auto &[filterName, filter] : filters) {
                QTest::addRow("%s, %s, %d wide", colourName, filterName, width)
                    << width << colour << filter << 8192 << 0;
            }
        }
    }
    QTest::newRow("stream in 64-byte IDAT chunks")
        << 37 << int(PNG_COLOR_TYPE_RGB) << int(PNG_ALL_FILTERS) << 64 << 0;
    QTest::newRow("text chunk") << 37 << int(PNG_COLOR_TYPE_RGB) << int(PNG_ALL_FILTERS) << 8192
                                << 5;
    QTest::newRow("no end chunk") << 37 << int(PNG_COLOR_TYPE_RGB) << int(PNG_ALL_FILTERS) << 8192
                                  << 6;
    // Left to libpng, which applies them.
    QTest::newRow("16 bits") << 37 << int(PNG_COLOR_TYPE_RGB) << int(PNG_ALL_FILTERS) << 8192 << 1;
    QTest::newRow("interlaced") << 37 << int(PNG_COLOR_TYPE_RGB_ALPHA) << int(PNG_ALL_FILTERS)
                                << 8192 << 2;
    QTest::newRow("gamma") << 37 << int(PNG_COLOR_TYPE_RGB) << int(PNG_ALL_FILTERS) << 8192 << 3;
    QTest::newRow("transparent colour")
        << 37 << int(PNG_COLOR_TYPE_RGB) << int(PNG_ALL_FILTERS) << 8192 << 4;
    QTest::newRow("grey") << 37 << int(PNG_COLOR_TYPE_GRAY) << int(PNG_ALL_FILTERS) << 8192 << 0;
}

void TestPngReader::sameAsLibpng()
{
    QFETCH(int, width);
    QFETCH(int, colour);
    QFETCH(int, filters);
    QFETCH(int, idatBytes);
    QFETCH(int, otherwise);
    Written w;
    w.width = width;
    w.colour = colour;
    w.filters = filters;
    w.idatBytes = size_t(idatBytes);
    w.depth = otherwise == 1 ? 16 : 8;
    w.interlace = otherwise == 2 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
    w.gamma = otherwise == 3;
    w.transparentColour = otherwise == 4;
    w.text = otherwise == 5;
    QByteArray file = write(w);
    QVERIFY(!file.isEmpty());
    if (otherwise == 6)
        file.chop(12);
    if (idatBytes < 8192)
        QVERIFY(file.count("IDAT") > 5);

    Picture expected, got;
    QVERIFY(libpng(file, &expected));
    PngReader reader;
    QVERIFY(reader.read(file, qint64(1) << 32, got.place()));
    QCOMPARE(got.placed, 1);
    QCOMPARE(got.width, expected.width);
    QCOMPARE(got.height, expected.height);
    for (size_t i = 0; i < got.pixels.size(); ++i) {
        if (got.pixels[i] != expected.pixels[i])
            QFAIL(qPrintable(QStringLiteral("pixel %1, %2: %3, libpng %4")
                                 .arg(i % size_t(got.width))
                                 .arg(i / size_t(got.width))
                                 .arg(got.pixels[i], 8, 16)
                                 .arg(expected.pixels[i], 8, 16)));
    }
}

void TestPngReader::damagedFilesRefused_data()
{
    QTest::addColumn<QByteArray>("file");

    const QByteArray good = write(Written());
    const qsizetype idat = chunkAt(good, "IDAT");
    const quint32 idatLength = qFromBigEndian<quint32>(good.constData() + idat);
    const QByteArray rows = inflated(good);
    QVERIFY(rows.size() == 71 * (1 + 37 * 3));

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no signature") << good.mid(8);
    QTest::newRow("cut in the header") << good.left(20);
    QTest::newRow("cut in the data") << good.left(idat + 8 + idatLength / 2);
    QByteArray badCrc = good;
    badCrc[idat + 8 + qsizetype(idatLength) / 2] ^= 0x10;
    QTest::newRow("a data byte changed") << badCrc;
    QByteArray badStream = badCrc;
    mendCrc(&badStream, idat);
    QTest::newRow("a data byte changed, CRC mended") << badStream;
    QByteArray badFilter = rows;
    badFilter[5 * (1 + 37 * 3)] = 5;
    QTest::newRow("filter 5") << withStream(good, deflated(badFilter));
    QTest::newRow("a row short") << withStream(good, deflated(rows.chopped(1 + 37 * 3)));
    QByteArray badAdler = deflated(rows);
    badAdler[badAdler.size() - 1] ^= 1;
    QTest::newRow("checksum wrong") << withStream(good, badAdler);
    QTest::newRow("no checksum") << withStream(good, deflated(rows).chopped(4));
    QByteArray huge = good;
    qToBigEndian(quint32(0x7fffffff), huge.data() + idat);
    QTest::newRow("chunk longer than the file") << huge;
    QByteArray text = write([] {
        Written w;
        w.text = true;
        return w;
    }());
    const qsizetype textAt = chunkAt(text, "tEXt");
    text[textAt + 5] = char(0xc5);
    mendCrc(&text, textAt);
    QTest::newRow("a chunk's type not of letters") << text;
}

void TestPngReader::damagedFilesRefused()
{
    QFETCH(QByteArray, file);
    PngReader reader;
    Picture picture;
    QVERIFY(!reader.read(file, qint64(1) << 32, picture.place()));
}

// A file whose pixels would take more memory than allowed is refused before
// any is asked for, on either path.
void TestPngReader::largeFilesNotPlaced()
{
    for (const int interlace : {PNG_INTERLACE_NONE, PNG_INTERLACE_ADAM7}) {
        Written w;
        w.interlace = interlace;
        PngReader reader;
        Picture picture;
        QVERIFY(!reader.read(write(w), qint64(37) * 71 * 4 - 1, picture.place()));
        QCOMPARE(picture.placed, 0);
        QVERIFY(reader.read(write(w), qint64(37) * 71 * 4, picture.place()));
    }
}

// A header may claim a picture far larger than its stream holds: the
// reader's memory follows the rows that come, not the claim, on its own
// path and on libpng's; a file short of rows is refused on both. A stream
// that goes on past the rows is read as libpng reads it, without inflating
// what lies past them, and is not written as it is.
void TestPngReader::claimsBeyondTheStream_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("reads");

    constexpr quint32 huge = 16384; // the largest desktop a run allows
    Written rgb, rgba, palette;
    rgba.colour = PNG_COLOR_TYPE_RGB_ALPHA;
    palette.colour = PNG_COLOR_TYPE_PALETTE;
    QTest::newRow("RGB, 3 rows of 16384 x 16384")
        << claiming(rgb, huge, huge, noiseRows(3, huge * 3)) << false;
    QTest::newRow("RGBA, 3 rows of 16384 x 16384")
        << claiming(rgba, huge, huge, noiseRows(3, huge * 4)) << false;
    // Streams long enough to hold the rows, were they of one colour.
    QTest::newRow("RGB, 20 rows of noise of 16384 x 16384")
        << claiming(rgb, huge, huge, noiseRows(20, huge * 3)) << false;
    QTest::newRow("RGBA, 20 rows of noise of 16384 x 16384")
        << claiming(rgba, huge, huge, noiseRows(20, huge * 4)) << false;
    QTest::newRow("palette, 3 rows of 16384 x 16384")
        << claiming(palette, huge, huge, noiseRows(3, huge)) << false;
    QTest::newRow("palette, 60 rows of noise of 16384 x 16384")
        << claiming(palette, huge, huge, noiseRows(60, huge)) << false;

    const QByteArray good = write(rgb);
    const QByteArray rows = inflated(good);
    const QByteArray beyond = rows + QByteArray(64 << 20, '\0');
    QTest::newRow("64 MiB past the rows") << withStream(good, deflated(beyond)) << true;
    QByteArray badAdler = deflated(beyond);
    badAdler[badAdler.size() - 1] ^= 1;
    QTest::newRow("64 MiB past the rows, checksum wrong") << withStream(good, badAdler) << true;
}

void TestPngReader::claimsBeyondTheStream()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, reads);
    // Far below the 805 MiB that the rows of 16384 x 16384 take.
    constexpr size_t most = size_t(64) << 20;
    const size_t before = heapInUse();
    {
        PngReader reader;
        Untouched pixels;
        QCOMPARE(reader.read(file, qint64(1) << 32, pixels.place()), reads);
        QVERIFY(reader
                    .standing(file, qint64(1) << 32,
                              [](int width, int height) { return Frame(width, height); })
                    .isNull());
        const size_t taken = heapInUse() - std::min(heapInUse(), before);
        QVERIFY2(taken < most, qPrintable(QStringLiteral("%1 bytes").arg(taken)));
        if (!reads)
            return;
        Picture expected;
        QVERIFY(libpng(file, &expected));
        QCOMPARE(pixels.width, expected.width);
        QVERIFY(std::memcmp(pixels.memory, expected.pixels.data(), pixels.bytes) == 0);
    }
}

// One reader for files of other sizes and kinds, one after the other, as a
// run reads the portal's files.
void TestPngReader::memoryKeptFromFileToFile()
{
    PngReader reader;
    for (const auto &[width, colour] : {std::pair{37, PNG_COLOR_TYPE_RGB},
                                        {300, PNG_COLOR_TYPE_RGB_ALPHA},
                                        {5, PNG_COLOR_TYPE_RGB},
                                        {300, PNG_COLOR_TYPE_RGB}}) {
        Written w;
        w.width = width;
        w.colour = colour;
        const QByteArray file = write(w);
        Picture expected, got;
        QVERIFY(libpng(file, &expected));
        QVERIFY(reader.read(file, qint64(1) << 32, got.place()));
        QVERIFY(got.pixels == expected.pixels);
    }
}

// A file of 8-bit RGB with nothing but its data is checked whole and stands
// for its own pixels, which are unfiltered only once they are read; any
// other file, or a damaged one, does not, and no memory is asked for it.
void TestPngReader::filesThatStand_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("stands");

    const QByteArray plain = write(Written());
    QTest::newRow("RGB, data alone") << plain << true;
    Written rgba;
    rgba.colour = PNG_COLOR_TYPE_RGB_ALPHA;
    QTest::newRow("RGBA") << write(rgba) << false;
    Written text;
    text.text = true;
    QTest::newRow("with a text chunk") << write(text) << false;
    Written interlaced;
    interlaced.interlace = PNG_INTERLACE_ADAM7;
    QTest::newRow("interlaced") << write(interlaced) << false;
    const QByteArray rows = inflated(plain);
    QByteArray badFilter = rows;
    badFilter[70 * (1 + 37 * 3)] = 5; // the last row's
    QTest::newRow("filter 5 in the last row") << withStream(plain, deflated(badFilter)) << false;
    QByteArray badAdler = deflated(rows);
    badAdler[badAdler.size() - 1] ^= 1;
    QTest::newRow("checksum wrong") << withStream(plain, badAdler) << false;
}

void TestPngReader::filesThatStand()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, stands);
    PngReader reader;
    int asked = 0;
    const Frame picture = reader.standing(file, qint64(1) << 32, [&](int width, int height) {
        ++asked;
        return Frame(width, height);
    });
    QCOMPARE(!picture.isNull(), stands);
    QCOMPARE(asked, stands ? 1 : 0);
    if (!stands)
        return;
    QCOMPARE(picture.file(), file);
    Picture expected;
    QVERIFY(libpng(file, &expected));
    QCOMPARE(picture.size(), QSize(expected.width, expected.height));
    // From the bottom up: a row read first brings those above it.
    for (int y = picture.height() - 1; y >= 0; --y) {
        for (int x = 0; x < picture.width(); ++x)
            QCOMPARE(picture.row(y)[x], expected.pixels[size_t(y * picture.width() + x)]);
    }
    QString why;
    QVERIFY(picture.arrived(&why));
}

// A standing picture not yet read keeps its rows while the reader goes on
// to other files.
void TestPngReader::standingPicturesHeld()
{
    PngReader reader;
    const auto fresh = [](int width, int height) { return Frame(width, height); };
    const QByteArray first = write(Written());
    const Frame held = reader.standing(first, qint64(1) << 32, fresh);
    QVERIFY(!held.isNull());
    Written other;
    other.width = 300;
    const QByteArray second = write(other);
    QVERIFY(!reader.standing(second, qint64(1) << 32, fresh).isNull());
    Picture read;
    QVERIFY(reader.read(second, qint64(1) << 32, read.place()));
    Picture expected;
    QVERIFY(libpng(first, &expected));
    for (int y = 0; y < held.height(); ++y) {
        for (int x = 0; x < held.width(); ++x)
            QCOMPARE(held.row(y)[x], expected.pixels[size_t(y * held.width() + x)]);
    }
}

QTEST_GUILESS_MAIN(TestPngReader)
#include "tst_pngreader.moc"
