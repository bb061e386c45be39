// PNG files written with zlib directly: each row gets the PNG filter that
// suits it best (libpng's measure, over None, Sub, Up and Average), and a large frame is split into
// bands of rows compressed on several cores at once. Every band but the last ends with a sync
// flush, so the bands join into one valid deflate stream; the checksums are combined with
// adler32_combine.
#include "PngWriter.h"

#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <sched.h>
#include <thread>
#include <vector>

namespace PngWriter {

namespace {

// zlib's fastest level: with well-chosen row filters its files are within a
// few percent of the usual tools' (docs/performance.md).
constexpr int compressionLevel = 1;
// Frames smaller than this many pixels are not worth a second thread.
constexpr qsizetype splitThreshold = 32 * 1024;

void appendChunk(QByteArray &out, const char *type, const QByteArray &data)
{
    uchar length[4];
    qToBigEndian(quint32(data.size()), length);
    out.append(reinterpret_cast<const char *>(length), 4);
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(out.constData() + start),
                      uInt(out.size() - start));
    uchar crcBytes[4];
    qToBigEndian(quint32(crc), crcBytes);
    out.append(reinterpret_cast<const char *>(crcBytes), 4);
}

// The PNG filters None, Sub, Up and Average of one byte, given its left (a)
// and upper (b) neighbours. Paeth is left out: at zlib's fastest level it
// made screen pictures no smaller, and it is the one filter that does not
// vectorise.
inline uchar filtered(int filter, int x, int a, int b)
{
    switch (filter) {
    case 1:
        return uchar(x - a);
    case 2:
        return uchar(x - b);
    case 3:
        return uchar(x - (a + b) / 2);
    default:
        return uchar(x);
    }
}

// Sum of the filter's output taken as signed bytes: libpng's measure for
// choosing a row's filter (the smallest sum usually compresses best).
template <int Filter> unsigned long cost(const uchar *raw, const uchar *prev, int n)
{
    unsigned long sum = 0;
    for (int i = 0; i < n; ++i) {
        const int a = i >= 3 ? raw[i - 3] : 0;
        sum +=
            unsigned(std::abs(int(static_cast<signed char>(filtered(Filter, raw[i], a, prev[i])))));
    }
    return sum;
}

// The R, G and B bytes of one row of RGB32 pixels.
void toRgb(const QRgb *row, int width, uchar *out)
{
    for (int x = 0; x < width; ++x) {
        out[3 * x] = uchar(qRed(row[x]));
        out[3 * x + 1] = uchar(qGreen(row[x]));
        out[3 * x + 2] = uchar(qBlue(row[x]));
    }
}

// Turns one row of RGB32 pixels into filtered RGB bytes, filter byte first.
// `raw` and `prev` are scratch rows; `prev` holds the row above on entry
// (zeros for the first row) and this row's bytes on return.
void filterRow(const QRgb *row, int width, uchar *raw, uchar *prev, uchar *out)
{
    const int n = width * 3;
    toRgb(row, width, raw);
    const unsigned long costs[4] = {cost<0>(raw, prev, n), cost<1>(raw, prev, n),
                                    cost<2>(raw, prev, n), cost<3>(raw, prev, n)};
    const int best = int(std::min_element(costs, costs + 4) - costs);
    out[0] = uchar(best);
    for (int i = 0; i < n; ++i)
        out[i + 1] = filtered(best, raw[i], i >= 3 ? raw[i - 3] : 0, prev[i]);
    std::copy(raw, raw + n, prev);
}

// Cores this process may run on.
int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

struct Band
{
    int firstRow = 0, rows = 0;
    bool last = false;
    QByteArray deflated;
    uLong adler = 1;
    uLong length = 0;
    bool ok = false;
};

void encodeBand(const QImage &image, Band &band)
{
    const int width = image.width();
    const int n = width * 3;
    std::vector<uchar> raw(static_cast<size_t>(n)), prev(static_cast<size_t>(n), 0);
    if (band.firstRow > 0)
        toRgb(reinterpret_cast<const QRgb *>(image.constScanLine(band.firstRow - 1)), width,
              prev.data());
    QByteArray filtered(qsizetype(band.rows) * (n + 1), Qt::Uninitialized);
    for (int r = 0; r < band.rows; ++r) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(band.firstRow + r));
        filterRow(row, width, raw.data(), prev.data(),
                  reinterpret_cast<uchar *>(filtered.data()) + qsizetype(r) * (n + 1));
    }
    band.length = uLong(filtered.size());
    band.adler =
        adler32(1, reinterpret_cast<const Bytef *>(filtered.constData()), uInt(filtered.size()));

    z_stream z{};
    if (deflateInit2(&z, compressionLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    band.deflated.resize(qsizetype(deflateBound(&z, uLong(filtered.size()))) + 16);
    z.next_in = reinterpret_cast<Bytef *>(filtered.data());
    z.avail_in = uInt(filtered.size());
    z.next_out = reinterpret_cast<Bytef *>(band.deflated.data());
    z.avail_out = uInt(band.deflated.size());
    const int result = deflate(&z, band.last ? Z_FINISH : Z_SYNC_FLUSH);
    band.ok = band.last ? result == Z_STREAM_END : (result == Z_OK && z.avail_in == 0);
    band.deflated.resize(qsizetype(z.total_out));
    deflateEnd(&z);
}

} // namespace

QByteArray encode(const QImage &source)
{
    if (source.isNull())
        return {};
    const QImage image = source.format() == QImage::Format_RGB32
                             ? source
                             : source.convertToFormat(QImage::Format_RGB32);
    const qsizetype pixels = qsizetype(image.width()) * image.height();
    const int cores = usableCores();
    const int bandCount = pixels < splitThreshold ? 1 : std::min(cores, image.height());

    std::vector<Band> bands(static_cast<size_t>(bandCount));
    for (int i = 0; i < bandCount; ++i) {
        bands[size_t(i)].firstRow = int(qint64(image.height()) * i / bandCount);
        bands[size_t(i)].rows =
            int(qint64(image.height()) * (i + 1) / bandCount) - bands[size_t(i)].firstRow;
        bands[size_t(i)].last = i == bandCount - 1;
    }
    std::vector<std::thread> workers;
    for (size_t i = 1; i < bands.size(); ++i)
        workers.emplace_back(encodeBand, std::cref(image), std::ref(bands[i]));
    encodeBand(image, bands[0]);
    for (std::thread &worker : workers)
        worker.join();

    QByteArray idat("\x78\x01", 2); // zlib header: deflate, 32 KiB window, fastest
    uLong adler = 1;
    for (const Band &band : bands) {
        if (!band.ok)
            return {};
        idat += band.deflated;
        adler = adler32_combine(adler, band.adler, z_off_t(band.length));
    }
    uchar check[4];
    qToBigEndian(quint32(adler), check);
    idat.append(reinterpret_cast<const char *>(check), 4);

    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header(13, '\0');
    qToBigEndian(quint32(image.width()), header.data());
    qToBigEndian(quint32(image.height()), header.data() + 4);
    header[8] = 8; // bits per channel
    header[9] = 2; // RGB
    appendChunk(out, "IHDR", header);
    appendChunk(out, "IDAT", idat);
    appendChunk(out, "IEND", QByteArray());
    return out;
}

} // namespace PngWriter
