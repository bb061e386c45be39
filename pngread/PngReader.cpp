#include "PngReader.h"

#include "VectorClones.h"

#include <QtEndian>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

const QByteArrayView signature("\x89PNG\r\n\x1a\n", 8);

// Rows inflated at a time: unfiltered while they are still in the cache.
constexpr int rowsPerStep = 32;

// Deflate gives at most 1032 bytes for a byte of its stream (a match of 258
// bytes in two bits), so a stream shorter than its rows' 1032nd part cannot
// hold them, whatever the header says.
constexpr quint64 mostInflatedPerByte = 1032;

// A first guess at how much larger than its stream a file's rows are:
// screenshots of text deflate to a tenth or twentieth, photographs to a half.
// Memory for more rows is taken only as they come.
constexpr size_t guessedRatio = 32;

// The byte shuffle below writes a pixel 0xAARRGGBB as the bytes B, G, R, A.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);

quint32 number(const char *at)
{
    return qFromBigEndian<quint32>(at);
}

// Chunks that change what the pixels read as (a palette, a gamma, a colour
// space, a transparent colour): libpng applies them.
bool changesPixels(QByteArrayView type)
{
    for (const char *kind : {"PLTE", "gAMA", "sRGB", "iCCP", "cHRM", "sBIT", "tRNS"}) {
        if (type == QByteArrayView(kind, 4))
            return true;
    }
    return false;
}

// The bytes of the IDAT chunks' data.
size_t streamBytes(const std::vector<QByteArrayView> &compressed)
{
    size_t bytes = 0;
    for (const QByteArrayView piece : compressed)
        bytes += size_t(piece.size());
    return bytes;
}

int paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes filter `kind` on the `n` bytes of `row`, whose pixels are `Bpp`
// bytes each; `above` is the row above, unfiltered (zeros above the first).
template <int Bpp> bool unfilter(uchar kind, uchar *row, const uchar *above, int n)
{
    switch (kind) {
    case 0:
        return true;
    case 1:
        for (int i = Bpp; i < n; ++i)
            row[i] = uchar(row[i] + row[i - Bpp]);
        return true;
    case 2:
        for (int i = 0; i < n; ++i)
            row[i] = uchar(row[i] + above[i]);
        return true;
    case 3:
        for (int i = 0; i < Bpp; ++i)
            row[i] = uchar(row[i] + (above[i] >> 1));
        for (int i = Bpp; i < n; ++i)
            row[i] = uchar(row[i] + ((row[i - Bpp] + above[i]) >> 1));
        return true;
    case 4:
        for (int i = 0; i < Bpp; ++i)
            row[i] = uchar(row[i] + above[i]);
        for (int i = Bpp; i < n; ++i)
            row[i] = uchar(row[i] + paeth(row[i - Bpp], above[i], above[i - Bpp]));
        return true;
    default:
        return false;
    }
}

// One row of R, G, B bytes as pixels 0xffRRGGBB. Four pixels at a time take
// one shuffle; each 16-byte load reads 4 bytes past them, so the last pixels
// of the row go one at a time.
VECTOR_CLONES void fromRgb(const uchar *in, int width, quint32 *out)
{
    using Bytes = uchar __attribute__((vector_size(16)));
    const Bytes opaque = {0, 0, 0, 0xff, 0, 0, 0, 0xff, 0, 0, 0, 0xff, 0, 0, 0, 0xff};
    int x = 0;
    for (; x + 6 <= width; x += 4, in += 12) {
        Bytes rgb;
        std::memcpy(&rgb, in, sizeof rgb);
        const Bytes pixels =
            __builtin_shufflevector(rgb, rgb, 2, 1, 0, 0, 5, 4, 3, 0, 8, 7, 6, 0, 11, 10, 9, 0) |
            opaque;
        std::memcpy(out + x, &pixels, sizeof pixels);
    }
    for (; x < width; ++x, in += 3)
        out[x] = 0xff000000u | quint32(in[0]) << 16 | quint32(in[1]) << 8 | in[2];
}

// One row of R, G, B, A bytes as pixels 0xAARRGGBB.
VECTOR_CLONES void fromRgba(const uchar *in, int width, quint32 *out)
{
    for (int x = 0; x < width; ++x, in += 4)
        out[x] = quint32(in[3]) << 24 | quint32(in[0]) << 16 | quint32(in[1]) << 8 | in[2];
}

// The inflated rows of a picture (a filter byte and the filtered bytes
// each), unfiltered in place one after the other and written out as pixels.
class Unfiltering
{
public:
    Unfiltering(int width, int height, bool alpha, uchar *pixels, qsizetype bytesPerLine)
        : width(width), height(height), bpp(alpha ? 4 : 3), n(width * bpp), stride(1 + size_t(n)),
          pixels(pixels), bytesPerLine(bytesPerLine), zeros(size_t(n), 0)
    {
    }

    int rowsDone() const { return done; }

    // Rows from the next one up to `end` (not included), which lie one after
    // the other from `rows` on, the row above them unfiltered right before
    // it; false at a filter that PNG has not.
    bool upTo(int end, uchar *rows)
    {
        for (uchar *row = rows; done < std::min(end, height); ++done, row += stride) {
            const uchar *const above = done == 0 ? zeros.data() : row - stride + 1;
            if (!(bpp == 4 ? unfilter<4>(row[0], row + 1, above, n)
                           : unfilter<3>(row[0], row + 1, above, n)))
                return false;
            auto *const out = reinterpret_cast<quint32 *>(pixels + bytesPerLine * done);
            if (bpp == 4)
                fromRgba(row + 1, width, out);
            else
                fromRgb(row + 1, width, out);
        }
        return true;
    }

private:
    int width, height, bpp, n;
    size_t stride;
    uchar *pixels;
    qsizetype bytesPerLine;
    std::vector<uchar> zeros; // above the first row
    int done = 0;
};

// The rows of a picture whose file was checked whole: unfiltered when they
// are first read, by whichever thread reads them.
class UnfilteredOnDemand : public Frame::Arrival
{
public:
    UnfilteredOnDemand(std::shared_ptr<std::vector<uchar>> inflated, int width, int height,
                       uchar *pixels, qsizetype bytesPerLine)
        : inflated(std::move(inflated)), height(height), stride(1 + 3 * size_t(width)),
          rows(width, height, false, pixels, bytesPerLine)
    {
    }

    void waitFor(int row) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Rows ahead go with it, a few at a time, as the encoder reads them.
        rows.upTo(row + rowsPerStep, inflated->data() + stride * size_t(rows.rowsDone()));
    }

    bool finish(QString *) override
    {
        waitFor(height - 1);
        return true; // the filters were checked with the file
    }

private:
    std::mutex mutex;
    std::shared_ptr<std::vector<uchar>> inflated;
    int height;
    size_t stride;
    Unfiltering rows;
};

} // namespace

struct PngReader::Header
{
    int width = 0, height = 0;
    bool alpha = false;
    bool dataAlone = true; // no chunks but IHDR, IDAT and IEND
};

PngReader::PngReader()
    : inflater(std::make_unique<inflate_state>()), inflated(std::make_shared<std::vector<uchar>>())
{
}

PngReader::~PngReader() = default;

// The deflate stream of the IDAT chunks, inflated into the reader's rows.
class PngReader::Inflation
{
public:
    Inflation(PngReader &reader, const std::vector<QByteArrayView> &compressed)
        : state(*reader.inflater), compressed(compressed)
    {
        isal_inflate_init(&state);
        state.crc_flag = ISAL_ZLIB;
    }

    // Inflates the next `bytes` bytes of the rows into `out`; false when the
    // stream is damaged or ends before.
    bool into(uchar *out, size_t bytes)
    {
        state.next_out = out;
        state.avail_out = quint32(bytes);
        while (state.avail_out > 0) {
            if (state.block_state == ISAL_BLOCK_FINISH || !some())
                return false;
        }
        return true;
    }

    enum class End
    {
        Checked,
        Beyond,
        Damaged
    };
    // After the rows: the end of the stream and its checksum, which ISA-L
    // checks. A stream that goes on past the rows (Beyond) is not inflated
    // further: libpng lets such bytes be, unread.
    End finish()
    {
        uchar rest[64];
        while (state.block_state != ISAL_BLOCK_FINISH) {
            state.next_out = rest;
            state.avail_out = sizeof rest;
            if (!some())
                return End::Damaged;
            if (state.avail_out != sizeof rest)
                return End::Beyond;
        }
        return End::Checked;
    }

private:
    // Inflates what fits at next_out: false when the stream is damaged, or
    // when its data have run out and nothing more comes of it.
    bool some()
    {
        while (state.avail_in == 0 && piece < compressed.size()) {
            state.next_in =
                reinterpret_cast<uint8_t *>(const_cast<char *>(compressed[piece].data()));
            state.avail_in = quint32(compressed[piece].size());
            ++piece;
        }
        const quint32 wrote = state.total_out, left = state.avail_in;
        const int was = state.block_state;
        return isal_inflate(&state) == ISAL_DECOMP_OK &&
               (state.total_out != wrote || state.avail_in != left || state.block_state != was);
    }

    inflate_state &state;
    const std::vector<QByteArrayView> &compressed;
    size_t piece = 0;
};

bool PngReader::read(QByteArrayView file, qint64 limitBytes, const PngRead::Place &place,
                     QSize *size)
{
    Header header;
    std::vector<QByteArrayView> compressed;
    if (known(file, &header, &compressed)) {
        if (size)
            *size = QSize(header.width, header.height);
        if (qint64(header.width) * header.height * 4 > limitBytes || !canHold(header, compressed))
            return false;
        qsizetype bytesPerLine = 0;
        uchar *const pixels = place(header.width, header.height, &bytesPerLine);
        if (!pixels)
            return false;
        Unfiltering rows(header.width, header.height, header.alpha, pixels, bytesPerLine);
        Inflation inflation(*this, compressed);
        // A few rows at a time, unfiltered while they are still in the cache,
        // after the last row of the step before.
        const size_t stride = rowEnd(header, 1);
        const int step = std::min(rowsPerStep, header.height);
        uchar *const above = rowMemory(stride * size_t(1 + step));
        uchar *const next = above + stride;
        for (int done = 0; done < header.height;) {
            const int end = std::min(done + step, header.height);
            if (!inflation.into(next, stride * size_t(end - done)) || !rows.upTo(end, next))
                return false;
            std::memcpy(above, next + stride * size_t(end - done - 1), stride);
            done = end;
        }
        return inflation.finish() != Inflation::End::Damaged;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!PngRead::begin(png, file))
        return false;
    if (size)
        *size =
            QSize(int(std::min(png.width, 0x7fffffffu)), int(std::min(png.height, 0x7fffffffu)));
    return PngRead::finish(png, limitBytes, place);
}

Frame PngReader::standing(const QByteArray &file, qint64 limitBytes, const FrameFor &frameFor)
{
    Header header;
    std::vector<QByteArrayView> compressed;
    if (!known(file, &header, &compressed) || header.alpha || !header.dataAlone ||
        qint64(header.width) * header.height * 4 > limitBytes || !canHold(header, compressed))
        return Frame();
    // The rows' memory grows as they come, from what the stream may hold.
    const size_t stride = rowEnd(header, 1);
    const size_t whole = rowEnd(header, header.height);
    rowMemory(std::min(whole, streamBytes(compressed) * guessedRatio));
    uchar *rows = nullptr;
    Inflation inflation(*this, compressed);
    for (int done = 0; done < header.height;) {
        // As many rows as the memory holds; a few more once it is full.
        const int fit = int(std::min(inflated->size() / stride, size_t(header.height)));
        const int end = std::min(std::max(fit, done + rowsPerStep), header.height);
        rows = rowMemory(stride * size_t(end));
        if (!inflation.into(rows + stride * size_t(done), stride * size_t(end - done)))
            return Frame();
        done = end;
    }
    // A file that holds more than its pixels is not written as it is.
    if (inflation.finish() != Inflation::End::Checked)
        return Frame();
    for (int y = 0; y < header.height; ++y) {
        if (rows[stride * size_t(y)] > 4)
            return Frame();
    }
    Frame frame = frameFor(header.width, header.height);
    if (frame.isNull())
        return Frame();
    auto *const pixels = reinterpret_cast<uchar *>(frame.row(0));
    return frame
        .arriving(std::make_shared<UnfilteredOnDemand>(inflated, header.width, header.height,
                                                       pixels, frame.bytesPerLine()))
        .withFile(file);
}

size_t PngReader::rowEnd(const Header &header, int rows)
{
    return (1 + size_t(header.width) * (header.alpha ? 4 : 3)) * size_t(rows);
}

uchar *PngReader::rowMemory(size_t bytes)
{
    // A picture that is still read on demand keeps the memory of its rows.
    if (inflated.use_count() > 1)
        inflated = std::make_shared<std::vector<uchar>>();
    // Never made smaller: the next file of this size finds it ready.
    if (inflated->size() < bytes)
        inflated->resize(bytes);
    return inflated->data();
}

bool PngReader::canHold(const Header &header, const std::vector<QByteArrayView> &compressed)
{
    return rowEnd(header, header.height) <= streamBytes(compressed) * mostInflatedPerByte;
}

bool PngReader::known(QByteArrayView file, Header *header, std::vector<QByteArrayView> *compressed)
{
    if (!file.startsWith(signature))
        return false;
    compressed->clear();
    bool pastData = false; // a chunk has come after the IDAT chunks
    for (qsizetype at = signature.size();;) {
        // libpng reads a file that ends after its data without IEND.
        if (at == file.size())
            return !compressed->empty();
        if (file.size() - at < 12)
            return false;
        const quint32 length = number(file.data() + at);
        if (length > 0x7fffffffu || length > quint64(file.size() - at - 12))
            return false;
        const QByteArrayView type = file.sliced(at + 4, 4);
        const QByteArrayView data = file.sliced(at + 8, length);
        // A chunk's type is four letters; libpng refuses the file otherwise.
        if (!std::all_of(type.begin(), type.end(),
                         [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }))
            return false;
        const bool critical = !(type[0] & 0x20);
        const auto *typeAndData = reinterpret_cast<const uint8_t *>(type.data());
        if (critical && crc32_gzip_refl(0, typeAndData, 4 + length) != number(data.end()))
            return false;
        const bool first = at == signature.size();
        if (first != (type == "IHDR"))
            return false;
        if (first) {
            if (length != 13)
                return false;
            const quint32 width = number(data.data()), height = number(data.data() + 4);
            const int depth = data[8], colour = data[9];
            // 8 bits a channel, RGB or RGBA; deflate, the five filters, not interlaced.
            if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu ||
                depth != 8 || (colour != 2 && colour != 6) || data[10] != 0 || data[11] != 0 ||
                data[12] != 0)
                return false;
            header->width = int(width);
            header->height = int(height);
            header->alpha = colour == 6;
            // ISA-L counts its output in 32 bits, and a row's bytes here are an int.
            if ((1 + 4 * quint64(width)) * height > 0x7fffffffu)
                return false;
        } else if (type == "IDAT") {
            if (pastData)
                return false;
            compressed->push_back(data);
        } else if (type == "IEND") {
            return !compressed->empty();
        } else if (critical || changesPixels(type)) {
            return false;
        } else {
            header->dataAlone = false;
            pastData = !compressed->empty();
        }
        at += 12 + qsizetype(length);
    }
}
