// PNG files written with Intel's ISA-L deflate, the fastest of the deflate
// libraries measured (docs/performance.md), at its fastest level.
//
// Rows get the PNG filter that suits their content. A row equal to the one
// above is filtered with Up, which gives zeros. A row that looks drawn (text,
// panels, frames: many pixels repeat their left neighbour) is left
// unfiltered: identical glyphs then stay identical bytes, which deflate finds
// again, where Sub, Up and Average would mix each glyph with its neighbours.
// Other rows (photographs, gradients) get libpng's choice: the filter whose output, taken as signed
// bytes, has the smallest sum. Paeth is left out: libpng's measure never chose it for the
// photographs tried, and it is the one filter that does not vectorise.
//
// A large frame is split into bands of rows compressed on several cores at
// once. Every band but the last ends with a sync flush, so the bands join into
// one valid deflate stream; their checksums are joined with adler32_combine.
// Each band is filtered and compressed a few rows at a time, while those rows
// are still in the cache.
#include "PngWriter.h"

#include "VectorClones.h"

#include <QElapsedTimer>
#include <QThreadPool>
#include <QtEndian>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <memory>
#include <mutex>
#include <vector>

namespace PngWriter {

namespace {

// Rows filtered and compressed at a time.
constexpr int rowsPerChunk = 16;

// The loops below are plain ones that the compiler vectorises, each with an
// AVX2 version where the processor has it: a third faster on large
// photographs.

// The byte shuffle below reads a pixel 0xAARRGGBB as the bytes B, G, R, A.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);

// The R, G and B bytes of one row of RGB32 pixels. Four pixels at a time
// become 12 bytes by one shuffle; each 16-byte store runs 4 bytes into the
// next group's place, so the last groups of the row go one pixel at a time.
VECTOR_CLONES void toRgb(const quint32 *row, int width, uchar *out)
{
    using Bytes = uchar __attribute__((vector_size(16)));
    int x = 0;
    for (; x + 6 <= width; x += 4, out += 12) {
        Bytes in;
        std::memcpy(&in, row + x, sizeof in);
        const Bytes rgb =
            __builtin_shufflevector(in, in, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 0, 0, 0, 0);
        std::memcpy(out, &rgb, sizeof rgb);
    }
    for (; x < width; ++x, out += 3) {
        out[0] = uchar(row[x] >> 16);
        out[1] = uchar(row[x] >> 8);
        out[2] = uchar(row[x]);
    }
}

// Whether two rows of pixels have the same colours (the top byte is not
// looked at), compared a block at a time so that a difference ends it early.
VECTOR_CLONES bool sameColours(const quint32 *a, const quint32 *b, int width)
{
    constexpr int block = 128;
    for (int x = 0; x < width; x += block) {
        const int end = std::min(width, x + block);
        quint32 differ = 0;
        for (int i = x; i < end; ++i)
            differ |= a[i] ^ b[i];
        if (differ & 0xffffff)
            return false;
    }
    return true;
}

// Whether a row looks drawn (text, panels, frames) rather than photographed:
// at least a quarter of its pixels repeat their left neighbour, and no
// stretch of `block` pixels goes without two such repeats, as a photograph
// in a window beside text would. Counted a block at a time, so that a
// photograph's row is told at its first block.
VECTOR_CLONES bool looksDrawn(const quint32 *row, int width)
{
    constexpr int block = 64;
    int repeats = 0;
    for (int x0 = 0; x0 < width; x0 += block) {
        const int end = std::min(width, x0 + block);
        int inBlock = 0;
        for (int x = std::max(1, x0); x < end; ++x)
            inBlock += ((row[x] ^ row[x - 1]) & 0xffffff) == 0;
        if (inBlock < 2 && end - x0 == block)
            return false;
        repeats += inBlock;
    }
    return 4 * repeats >= width - 1;
}

// The filters: `a` is the byte one pixel to the left (0 in the first pixel),
// `b` the byte above.
VECTOR_CLONES void sub(const uchar *raw, int n, uchar *out)
{
    std::memcpy(out, raw, 3);
    for (int i = 3; i < n; ++i)
        out[i] = uchar(raw[i] - raw[i - 3]);
}

VECTOR_CLONES void up(const uchar *raw, const uchar *prev, int n, uchar *out)
{
    for (int i = 0; i < n; ++i)
        out[i] = uchar(raw[i] - prev[i]);
}

VECTOR_CLONES void average(const uchar *raw, const uchar *prev, int n, uchar *out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = uchar(raw[i] - (prev[i] >> 1));
    for (int i = 3; i < n; ++i)
        out[i] = uchar(raw[i] - ((raw[i - 3] + prev[i]) >> 1));
}

// libpng's measure of a filtered byte: its value taken as signed, made
// positive; at most 128.
inline uchar cost(int filtered)
{
    const auto value = static_cast<signed char>(filtered);
    return uchar(value < 0 ? -value : value);
}

// libpng's measure of a row filtered with None, Sub, Up and Average (the sum
// of the measures of its bytes), in one pass that filters nothing: only the
// chosen filter then writes the row. The sums are taken in 16 bits over
// stretches short enough for them, which vectorise twice as fast as 32-bit
// ones.
VECTOR_CLONES void costs(const uchar *raw, const uchar *prev, int n, quint32 out[4])
{
    constexpr int stretch = 384; // 384 * 128 < 65536
    quint32 none = 0, left = 0, above = 0, mean = 0;
    for (int i = 0; i < 3; ++i) {
        none += cost(raw[i]);
        left += cost(raw[i]);
        above += cost(raw[i] - prev[i]);
        mean += cost(raw[i] - (prev[i] >> 1));
    }
    for (int x0 = 3; x0 < n; x0 += stretch) {
        const int end = std::min(n, x0 + stretch);
        quint16 stretchNone = 0, stretchLeft = 0, stretchAbove = 0, stretchMean = 0;
        for (int i = x0; i < end; ++i) {
            stretchNone += cost(raw[i]);
            stretchLeft += cost(raw[i] - raw[i - 3]);
            stretchAbove += cost(raw[i] - prev[i]);
            stretchMean += cost(raw[i] - ((raw[i - 3] + prev[i]) >> 1));
        }
        none += stretchNone;
        left += stretchLeft;
        above += stretchAbove;
        mean += stretchMean;
    }
    out[0] = none;
    out[1] = left;
    out[2] = above;
    out[3] = mean;
}

// Filters rows of a band into a buffer; keeps the row above between calls.
class RowFilter
{
public:
    explicit RowFilter(int width) : width(width), n(3 * width), raw(size_t(n)), prev(size_t(n), 0)
    {
    }

    // Makes `row` the row above the next one, as for a band that starts below it.
    void setAbove(const quint32 *row)
    {
        toRgb(row, width, prev.data());
        above = row;
    }

    // Writes the filter byte and the filtered bytes of `row` to `out`.
    void filter(const quint32 *row, uchar *out)
    {
        uchar *const body = out + 1;
        if (above && sameColours(row, above, width)) {
            // A row like the one above (blank space, panels): zeros, which
            // deflate repeats without naming how far back they are. The
            // row above stays what it was, so it is not converted.
            out[0] = 2;
            std::memset(body, 0, size_t(n));
            above = row;
            return;
        }
        above = row;
        toRgb(row, width, raw.data());
        if (looksDrawn(row, width)) {
            out[0] = 0;
            std::memcpy(body, raw.data(), size_t(n));
        } else {
            quint32 measures[4];
            costs(raw.data(), prev.data(), n, measures);
            const int best = int(std::min_element(measures, measures + 4) - measures);
            out[0] = uchar(best);
            if (best == 0)
                std::memcpy(body, raw.data(), size_t(n));
            else if (best == 1)
                sub(raw.data(), n, body);
            else if (best == 2)
                up(raw.data(), prev.data(), n, body);
            else
                average(raw.data(), prev.data(), n, body);
        }
        raw.swap(prev);
    }

private:
    int width, n;
    std::vector<uchar> raw, prev;   // prev: the row above as R, G, B
    const quint32 *above = nullptr; // the row above as the frame has it
};

// The memory a band works in: kept from one encode to the next, so that a
// run does not map, fault in and zero fresh megabytes for every shot.
struct Scratch
{
    std::unique_ptr<uchar[]> deflated; // not zeroed: deflate writes it
    size_t capacity = 0;
    std::vector<uchar> chunk;
    std::vector<uchar> level = std::vector<uchar>(ISAL_DEF_LVL1_DEFAULT);

    // Room for `bytes`, keeping the first `used` bytes.
    void reserve(size_t bytes, size_t used)
    {
        if (bytes <= capacity)
            return;
        auto larger = std::make_unique_for_overwrite<uchar[]>(bytes);
        if (used > 0)
            std::memcpy(larger.get(), deflated.get(), used);
        deflated = std::move(larger);
        capacity = bytes;
    }
};

// Scratch memory not in use, for the next encode (from any thread).
class ScratchPool
{
public:
    std::unique_ptr<Scratch> take()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (idle.empty())
            return std::make_unique<Scratch>();
        std::unique_ptr<Scratch> scratch = std::move(idle.back());
        idle.pop_back();
        return scratch;
    }

    void give(std::unique_ptr<Scratch> scratch)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        idle.push_back(std::move(scratch));
    }

private:
    std::mutex mutex;
    std::vector<std::unique_ptr<Scratch>> idle;
};

ScratchPool &scratchPool()
{
    static ScratchPool pool;
    return pool;
}

// The threads that compress the bands after the first, kept from one encode
// to the next. A waiting thread that is woken starts on an idle core within
// a tenth of a millisecond; a thread made for the encode is put on its
// parent's core, busy with the first band, and waits there for the
// scheduler to move it: 1-6 ms after a pause of the process, most of a
// band's time on a desktop of 1920x1080.
class BandThreads : public QThreadPool
{
public:
    BandThreads() { setExpiryTimeout(-1); }
};

QThreadPool &bandThreads()
{
    static BandThreads pool;
    return pool;
}

struct Band
{
    int firstRow = 0, rows = 0;
    bool last = false;
    std::unique_ptr<Scratch> scratch = scratchPool().take();
    size_t deflatedSize = 0;
    quint32 adler = 1;
    quint32 crc = 0; // of the deflated bytes
    quint64 length = 0;
    bool ok = false;
    qint64 waitNs = 0, filterNs = 0, deflateNs = 0;

    Band() = default;
    Band(Band &&) = default;
    ~Band()
    {
        if (scratch)
            scratchPool().give(std::move(scratch));
    }
};

// What a band's output starts with for `rows` rows of `stride` bytes: a
// desktop's deflates to less, a photograph's makes it grow.
size_t firstReserve(int rows, qsizetype stride)
{
    return size_t(rows) * size_t(stride) / 4 + 64 * 1024;
}

// Runs the deflate stream over `in`, growing the band's output as needed.
bool deflateInto(isal_zstream &z, Scratch &scratch, uchar *in, quint32 size)
{
    z.next_in = in;
    z.avail_in = size;
    do {
        if (scratch.capacity - z.total_out < 64 * 1024)
            scratch.reserve(scratch.capacity * 2 + 64 * 1024, z.total_out);
        z.next_out = scratch.deflated.get() + z.total_out;
        z.avail_out = quint32(scratch.capacity - z.total_out);
        if (isal_deflate(&z) != COMP_OK)
            return false;
        // Room left over means that the input, and any flush or end asked
        // for, went out whole.
    } while (z.avail_out == 0);
    return true;
}

void encodeBand(const Frame &image, Band &band)
{
    const int width = image.width();
    const qsizetype stride = 1 + 3 * qsizetype(width);
    QElapsedTimer clock;
    clock.start();
    const auto awaitRows = [&](int first, int count) {
        const qint64 asked = clock.nsecsElapsed();
        image.waitForRows(first, count);
        band.waitNs += clock.nsecsElapsed() - asked;
    };
    RowFilter filter(width);
    if (band.firstRow > 0) {
        awaitRows(band.firstRow - 1, 1);
        filter.setAbove(image.row(band.firstRow - 1));
    }
    Scratch &scratch = *band.scratch;
    scratch.chunk.resize(size_t(stride) * rowsPerChunk);
    isal_zstream z;
    isal_deflate_init(&z);
    z.level = 1;
    z.level_buf = scratch.level.data();
    z.level_buf_size = quint32(scratch.level.size());
    scratch.reserve(firstReserve(band.rows, stride), 0);
    for (int r = 0; r < band.rows; r += rowsPerChunk) {
        const int rows = std::min(rowsPerChunk, band.rows - r);
        awaitRows(band.firstRow + r, rows);
        const qint64 begin = clock.nsecsElapsed();
        uchar *const chunk = scratch.chunk.data();
        for (int k = 0; k < rows; ++k)
            filter.filter(image.row(band.firstRow + r + k), chunk + k * stride);
        const qint64 filtered = clock.nsecsElapsed();
        const auto size = quint32(rows * stride);
        band.adler = isal_adler32(band.adler, chunk, size);
        band.length += size;
        const bool end = r + rows == band.rows;
        z.end_of_stream = end && band.last;
        z.flush = end && !band.last ? SYNC_FLUSH : NO_FLUSH;
        const bool ok = deflateInto(z, scratch, chunk, size);
        band.filterNs += filtered - begin;
        band.deflateNs += clock.nsecsElapsed() - filtered;
        if (!ok)
            return;
    }
    band.deflatedSize = z.total_out;
    band.crc = crc32_gzip_refl(0, scratch.deflated.get(), band.deflatedSize);
    band.ok = true;
}

// Writes `value` as 4 big-endian bytes at `out`; returns the end.
char *putNumber(char *out, quint32 value)
{
    qToBigEndian(value, out);
    return out + 4;
}

// Writes `bytes` at `out`; returns the end.
char *put(char *out, QByteArrayView bytes)
{
    if (!bytes.isEmpty()) // an empty view may have no data at all
        std::memcpy(out, bytes.data(), size_t(bytes.size()));
    return out + bytes.size();
}

// Writes the chunk of `type` whose data are `data`, with its CRC.
char *putChunk(char *out, const char type[4], QByteArrayView data)
{
    out = putNumber(out, quint32(data.size()));
    quint32 crc = crc32_gzip_refl(0, reinterpret_cast<const uchar *>(type), 4);
    crc = crc32_gzip_refl(crc, reinterpret_cast<const uchar *>(data.data()), quint64(data.size()));
    out = put(out, QByteArrayView(type, 4));
    out = put(out, data);
    return putNumber(out, crc);
}

} // namespace

void startThreads()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QThreadPool &pool = bandThreads();
        const int helpers = pool.maxThreadCount() - 1;
        if (helpers < 1)
            return;
        // Each waits for all the others, so that each has a thread of its own.
        // The first starts the others: the caller starts one thread, not one
        // a core (14 threads took it 1.6-2.1 ms).
        const auto allStarted = std::make_shared<std::latch>(helpers);
        pool.start([&pool, helpers, allStarted] {
            for (int i = 1; i < helpers; ++i)
                pool.start([allStarted] { allStarted->arrive_and_wait(); });
            allStarted->arrive_and_wait();
        });
    });
}

QByteArray prepare(QSize size)
{
    if (size.isEmpty())
        return {};
    const std::vector<int> starts = encodingBands(size);
    const qsizetype stride = 1 + 3 * qsizetype(size.width());
    std::vector<std::unique_ptr<Scratch>> taken;
    for (size_t i = 0; i < starts.size(); ++i) {
        const int rows = (i + 1 < starts.size() ? starts[i + 1] : size.height()) - starts[i];
        std::unique_ptr<Scratch> scratch = scratchPool().take();
        scratch->reserve(firstReserve(rows, stride), 0);
        std::memset(scratch->deflated.get(), 0, scratch->capacity);
        scratch->chunk.resize(size_t(stride) * rowsPerChunk);
        taken.push_back(std::move(scratch));
    }
    for (std::unique_ptr<Scratch> &scratch : taken)
        scratchPool().give(std::move(scratch));
    // Room for a desktop's file; a photograph's grows it.
    QByteArray out;
    out.resize(stride * size.height() / 8);
    std::memset(out.data(), 0, size_t(out.size()));
    out.resize(0);
    return out;
}

QByteArray filteredRows(const Frame &image, OneFilter only, QByteArray reuse)
{
    const int width = image.width(), n = 3 * width;
    const qsizetype stride = 1 + qsizetype(n);
    QByteArray rows = reuse.isDetached() ? std::move(reuse) : QByteArray();
    rows.resize(stride * image.height());
    const auto out = [&](int y) { return reinterpret_cast<uchar *>(rows.data()) + y * stride; };
    if (only == OneFilter::Chosen) {
        RowFilter filter(width);
        for (int y = 0; y < image.height(); ++y)
            filter.filter(image.row(y), out(y));
        return rows;
    }
    std::vector<uchar> raw(static_cast<size_t>(n)), prev(static_cast<size_t>(n), 0);
    for (int y = 0; y < image.height(); ++y) {
        uchar *const row = out(y);
        row[0] = uchar(only);
        if (only == OneFilter::None) {
            toRgb(image.row(y), width, row + 1);
            continue;
        }
        toRgb(image.row(y), width, raw.data());
        if (only == OneFilter::Sub)
            sub(raw.data(), n, row + 1);
        else
            up(raw.data(), prev.data(), n, row + 1);
        raw.swap(prev);
    }
    return rows;
}

QByteArray encode(const Frame &image, Timing *timing, QByteArray reuse)
{
    if (image.isNull())
        return {};
    const std::vector<int> starts = encodingBands(image.size());
    std::vector<Band> bands(starts.size());
    for (size_t i = 0; i < bands.size(); ++i) {
        bands[i].firstRow = starts[i];
        bands[i].last = i + 1 == bands.size();
        bands[i].rows = (bands[i].last ? image.height() : starts[i + 1]) - starts[i];
    }
    std::latch done(std::ptrdiff_t(bands.size()) - 1);
    for (size_t i = 1; i < bands.size(); ++i) {
        bandThreads().start([&image, &band = bands[i], &done] {
            encodeBand(image, band);
            done.count_down();
        });
    }
    encodeBand(image, bands[0]);
    done.wait();

    qsizetype deflatedSize = 0;
    uLong adler = 1;
    for (const Band &band : bands) {
        if (!band.ok)
            return {};
        deflatedSize += qsizetype(band.deflatedSize);
        adler = adler32_combine(adler, band.adler, z_off_t(band.length));
    }
    char header[13] = {};
    qToBigEndian(quint32(image.width()), header);
    qToBigEndian(quint32(image.height()), header + 4);
    header[8] = 8; // bits per channel
    header[9] = 2; // RGB
    // The zlib header: deflate, 32 KiB window, fastest.
    const QByteArrayView zlibHeader("\x78\x01", 2);
    const QByteArrayView signature("\x89PNG\r\n\x1a\n", 8);

    // The memory of an array that its last user has let go of is used
    // again: a run does not map and fault in megabytes for every shot.
    QByteArray out = reuse.isDetached() ? std::move(reuse) : QByteArray();
    const qsizetype idatSize = zlibHeader.size() + deflatedSize + 4;
    out.resize(signature.size() + 12 + qsizetype(sizeof header) + 12 + idatSize + 12);
    char *at = put(out.data(), signature);
    at = putChunk(at, "IHDR", QByteArrayView(header, sizeof header));
    // IDAT is written piece by piece, its CRC joined from the bands' own.
    at = putNumber(at, quint32(idatSize));
    const char *const typeAndData = at;
    at = put(at, "IDAT");
    at = put(at, zlibHeader);
    uLong crc =
        crc32_gzip_refl(0, reinterpret_cast<const uchar *>(typeAndData), quint64(at - typeAndData));
    for (const Band &band : bands) {
        at = put(at, QByteArrayView(band.scratch->deflated.get(), qsizetype(band.deflatedSize)));
        crc = crc32_combine(crc, band.crc, z_off_t(band.deflatedSize));
    }
    const char *const check = at;
    at = putNumber(at, quint32(adler));
    crc = crc32_gzip_refl(quint32(crc), reinterpret_cast<const uchar *>(check), 4);
    at = putNumber(at, quint32(crc));
    putChunk(at, "IEND", {});
    if (timing) {
        *timing = {};
        for (const Band &band : bands) {
            timing->wait += double(band.waitNs) / 1e6 / double(bands.size());
            timing->filters += double(band.filterNs) / 1e6 / double(bands.size());
            timing->deflate += double(band.deflateNs) / 1e6 / double(bands.size());
        }
    }
    return out;
}

} // namespace PngWriter
