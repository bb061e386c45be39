// PNG files written with Intel's ISA-L deflate, the fastest of the deflate
// libraries measured (docs/performance.md), at its fastest level.
//
// Rows get the PNG filter that suits their content. A row equal to the one
// above is filtered with Up, which gives zeros. A row of few colours
// (text, panels, frames) is left unfiltered: identical glyphs then stay
// identical bytes, which deflate finds again, where Sub, Up and Average would
// mix each glyph with its neighbours. Other rows (photographs, gradients) get
// libpng's choice: the filter whose output, taken as signed bytes, has the
// smallest sum. Paeth is left out: libpng's measure never chose it for the
// photographs tried, and it is the one filter that does not vectorise.
//
// A large frame is split into bands of rows compressed on several cores at
// once. Every band but the last ends with a sync flush, so the bands join into
// one valid deflate stream; their checksums are joined with adler32_combine.
// Each band is filtered and compressed a few rows at a time, while those rows
// are still in the cache.
#include "PngWriter.h"

#include <QElapsedTimer>
#include <QtEndian>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace PngWriter {

namespace {

// Rows filtered and compressed at a time.
constexpr int rowsPerChunk = 16;

// The R, G and B bytes of one row of RGB32 pixels. Four pixels at a time go
// out as one 12-byte store: the compiler does not vectorise this by itself.
void toRgb(const quint32 *row, int width, uchar *out)
{
    // The pixel 0xAARRGGBB as the number whose bytes in memory are R, G, B.
    const auto rgb = [](quint32 p) { return quint64(qFromBigEndian(p) >> 8); };
    int x = 0;
    for (; x + 4 <= width; x += 4, out += 12) {
        const quint64 low = rgb(row[x]) | rgb(row[x + 1]) << 24 | rgb(row[x + 2]) << 48;
        const quint32 high = quint32(rgb(row[x + 2]) >> 16 | rgb(row[x + 3]) << 8);
        qToLittleEndian(low, out);
        qToLittleEndian(high, out + 8);
    }
    for (; x < width; ++x, out += 3) {
        out[0] = uchar(row[x] >> 16);
        out[1] = uchar(row[x] >> 8);
        out[2] = uchar(row[x]);
    }
}

// Whether a row has at most `limit` colours. Runs of one colour are skipped
// at once; the other pixels go through a small table that is reset by
// stamping each row with a new number.
class ColourCount
{
public:
    // The largest limit that the table keeps fast.
    static constexpr int maxLimit = 2048;

    bool atMost(const quint32 *row, int width, int limit)
    {
        if (++stamp == 0) {
            stamps.fill(0);
            stamp = 1;
        }
        int colours = 0;
        quint32 last = ~0u;
        for (int x = 0; x < width; ++x) {
            const quint32 colour = row[x] & 0xffffff;
            if (colour == last)
                continue;
            last = colour;
            quint32 slot = (colour * 2654435761u) >> (32 - slotBits);
            while (stamps[slot] == stamp && seen[slot] != colour)
                slot = (slot + 1) & (tableSize - 1);
            if (stamps[slot] != stamp) {
                if (++colours > limit)
                    return false;
                stamps[slot] = stamp;
                seen[slot] = colour;
            }
        }
        return true;
    }

private:
    static constexpr int slotBits = 13;
    static constexpr int tableSize = 1 << slotBits;
    // A table at most a quarter full finds a slot in a step or two.
    static_assert(4 * maxLimit <= tableSize);
    std::array<quint32, tableSize> seen{};
    std::array<quint32, tableSize> stamps{};
    quint32 stamp = 0;
};

// The filters, each a plain loop over bytes that the compiler vectorises:
// `a` is the byte one pixel to the left (0 in the first pixel), `b` the byte
// above. On x86-64 each also comes in an AVX2 version, chosen at load time
// where the processor has it: a third faster on large photographs.
#if defined(__x86_64__) && defined(__GNUC__)
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VECTOR_CLONES
#endif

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

// libpng's measure of a filtered row: the sum of its bytes taken as signed.
// 32 bits hold it for rows of millions of pixels, and vectorise better.
VECTOR_CLONES quint32 cost(const uchar *bytes, int n)
{
    quint32 sum = 0;
    for (int i = 0; i < n; ++i)
        sum += unsigned(std::abs(int(static_cast<signed char>(bytes[i]))));
    return sum;
}

// Filters rows of a band into a buffer; keeps the row above between calls.
class RowFilter
{
public:
    explicit RowFilter(int width)
        : width(width), n(3 * width), raw(size_t(n)), prev(size_t(n), 0), trial(3 * size_t(n)),
          colourLimit(std::clamp(width / 4, 128, ColourCount::maxLimit))
    {
    }

    // Makes `row` the row above the next one, as for a band that starts below it.
    void setAbove(const quint32 *row) { toRgb(row, width, prev.data()); }

    // Writes the filter byte and the filtered bytes of `row` to `out`.
    void filter(const quint32 *row, uchar *out)
    {
        toRgb(row, width, raw.data());
        uchar *const body = out + 1;
        if (std::memcmp(raw.data(), prev.data(), size_t(n)) == 0) {
            // A row like the one above (blank space, panels): zeros, which
            // deflate repeats without naming how far back they are.
            out[0] = 2;
            std::memset(body, 0, size_t(n));
        } else if (colours.atMost(row, width, colourLimit)) {
            out[0] = 0;
            std::memcpy(body, raw.data(), size_t(n));
        } else {
            uchar *const candidates[3] = {trial.data(), trial.data() + n, trial.data() + 2 * n};
            sub(raw.data(), n, candidates[0]);
            up(raw.data(), prev.data(), n, candidates[1]);
            average(raw.data(), prev.data(), n, candidates[2]);
            const quint32 costs[4] = {cost(raw.data(), n), cost(candidates[0], n),
                                      cost(candidates[1], n), cost(candidates[2], n)};
            const int best = int(std::min_element(costs, costs + 4) - costs);
            out[0] = uchar(best);
            std::memcpy(body, best == 0 ? raw.data() : candidates[best - 1], size_t(n));
        }
        raw.swap(prev);
    }

private:
    int width, n;
    std::vector<uchar> raw, prev, trial;
    int colourLimit;
    ColourCount colours;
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

struct Band
{
    int firstRow = 0, rows = 0;
    bool last = false;
    std::unique_ptr<Scratch> scratch = scratchPool().take();
    size_t deflatedSize = 0;
    quint32 adler = 1;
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
    scratch.reserve(size_t(band.rows) * size_t(stride) / 4 + 64 * 1024, 0);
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
    band.ok = true;
}

// Appends a 32-bit big-endian number.
void appendNumber(QByteArray &out, quint32 value)
{
    uchar bytes[4];
    qToBigEndian(value, bytes);
    out.append(reinterpret_cast<const char *>(bytes), 4);
}

// Appends the chunk of `type` whose data are `parts`, with its CRC.
void appendChunk(QByteArray &out, const char *type, const std::vector<QByteArrayView> &parts)
{
    qsizetype length = 0;
    for (QByteArrayView part : parts)
        length += part.size();
    appendNumber(out, quint32(length));
    quint32 crc = crc32_gzip_refl(0, reinterpret_cast<const uchar *>(type), 4);
    out.append(type, 4);
    for (QByteArrayView part : parts) {
        crc = crc32_gzip_refl(crc, reinterpret_cast<const uchar *>(part.data()),
                              quint64(part.size()));
        out.append(part);
    }
    appendNumber(out, crc);
}

} // namespace

QByteArray filteredRows(const Frame &image)
{
    const qsizetype stride = 1 + 3 * qsizetype(image.width());
    QByteArray rows(stride * image.height(), Qt::Uninitialized);
    RowFilter filter(image.width());
    for (int y = 0; y < image.height(); ++y)
        filter.filter(image.row(y), reinterpret_cast<uchar *>(rows.data()) + y * stride);
    return rows;
}

QByteArray encode(const Frame &image, Timing *timing)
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
    std::vector<std::thread> workers;
    for (size_t i = 1; i < bands.size(); ++i)
        workers.emplace_back(encodeBand, std::cref(image), std::ref(bands[i]));
    encodeBand(image, bands[0]);
    for (std::thread &worker : workers)
        worker.join();

    qsizetype deflatedSize = 0;
    uLong adler = 1;
    for (const Band &band : bands) {
        if (!band.ok)
            return {};
        deflatedSize += qsizetype(band.deflatedSize);
        adler = adler32_combine(adler, band.adler, z_off_t(band.length));
    }
    QByteArray header(13, '\0');
    qToBigEndian(quint32(image.width()), header.data());
    qToBigEndian(quint32(image.height()), header.data() + 4);
    header[8] = 8; // bits per channel
    header[9] = 2; // RGB

    QByteArray out;
    out.reserve(8 + 25 + 12 + 6 + deflatedSize + 12);
    out.append("\x89PNG\r\n\x1a\n", 8);
    appendChunk(out, "IHDR", {header});
    uchar check[4];
    qToBigEndian(quint32(adler), check);
    // The zlib header (deflate, 32 KiB window, fastest), the bands, the check.
    std::vector<QByteArrayView> idat{QByteArrayView("\x78\x01", 2)};
    for (const Band &band : bands)
        idat.emplace_back(band.scratch->deflated.get(), qsizetype(band.deflatedSize));
    idat.emplace_back(check, 4);
    appendChunk(out, "IDAT", idat);
    appendChunk(out, "IEND", {});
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
