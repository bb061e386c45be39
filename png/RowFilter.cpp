// Rows get the PNG filter that suits their content. A row equal to the one
// above is filtered with Up, which gives zeros. A row that looks drawn (text,
// panels, frames: many pixels repeat their left neighbour) is left
// unfiltered: identical glyphs then stay identical bytes, which deflate finds
// again, where Sub, Up and Average would mix each glyph with its neighbours.
// Other rows (photographs, gradients) get libpng's choice: the filter whose
// output, taken as signed bytes, has the smallest sum. Paeth is left out:
// libpng's measure never chose it for the photographs tried, and it is the
// one filter that does not vectorise.
#include "RowFilter.h"

#include "PngWriter.h"
#include "VectorClones.h"

#include <algorithm>
#include <cstring>

namespace {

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
VECTOR_CLONES bool sameRow(const quint32 *a, const quint32 *b, int width)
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

} // namespace

bool sameColours(const quint32 *a, const quint32 *b, int width)
{
    return sameRow(a, b, width);
}

RowFilter::RowFilter(int width) : width(width), n(3 * width), raw(size_t(n)), prev(size_t(n), 0) {}

void RowFilter::filter(const quint32 *row, uchar *out)
{
    uchar *const body = out + 1;
    if (above && sameRow(row, above, width)) {
        // A row like the one above (blank space, panels): zeros, which
        // deflate repeats without naming how far back they are. The row
        // above stays what it was, so it is not converted.
        out[0] = 2;
        std::memset(body, 0, size_t(n));
        above = row;
        return;
    }
    const bool first = !above;
    above = row;
    toRgb(row, width, raw.data());
    if (looksDrawn(row, width)) {
        out[0] = 0;
        std::memcpy(body, raw.data(), size_t(n));
    } else {
        quint32 measures[4];
        costs(raw.data(), prev.data(), n, measures);
        // The first row has no row above for Up and Average to look at.
        const int best = int(std::min_element(measures, measures + (first ? 2 : 4)) - measures);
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

namespace PngWriter {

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

} // namespace PngWriter
