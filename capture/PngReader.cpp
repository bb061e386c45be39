#include "PngReader.h"

#include <QtEndian>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>

namespace {

const QByteArrayView signature("\x89PNG\r\n\x1a\n", 8);

// Rows inflated at a time: unfiltered while they are still in the cache.
constexpr int rowsPerStep = 32;

// The byte shuffle below writes a pixel 0xAARRGGBB as the bytes B, G, R, A.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);

#if defined(__x86_64__) && defined(__GNUC__)
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VECTOR_CLONES
#endif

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

// The Paeth predictor, without branches: which of the three it picks
// changes from byte to byte in a way no branch predictor follows.
int paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int bOrC = pb <= pc ? b : c;
    return (pa <= pb) & (pa <= pc) ? a : bOrC;
}

// Undoes filter `kind` on the `n` bytes of `row`, whose pixels are `Bpp`
// bytes each; `above` is the row above, unfiltered (zeros above the first).
// The filters that predict a byte from the one a pixel to the left keep that
// pixel in registers, a channel each: read back from memory, each byte would
// wait for its own store.
template <int Bpp> bool unfilter(uchar kind, uchar *row, const uchar *above, int n)
{
    int left[Bpp] = {}, aboveLeft[Bpp] = {};
    switch (kind) {
    case 0:
        return true;
    case 1:
        for (int i = 0; i < n; i += Bpp) {
            for (int k = 0; k < Bpp; ++k) {
                left[k] = (row[i + k] + left[k]) & 0xff;
                row[i + k] = uchar(left[k]);
            }
        }
        return true;
    case 2:
        for (int i = 0; i < n; ++i)
            row[i] = uchar(row[i] + above[i]);
        return true;
    case 3:
        for (int i = 0; i < n; i += Bpp) {
            for (int k = 0; k < Bpp; ++k) {
                left[k] = (row[i + k] + ((left[k] + above[i + k]) >> 1)) & 0xff;
                row[i + k] = uchar(left[k]);
            }
        }
        return true;
    case 4:
        for (int i = 0; i < n; i += Bpp) {
            for (int k = 0; k < Bpp; ++k) {
                const int up = above[i + k];
                left[k] = (row[i + k] + paeth(left[k], up, aboveLeft[k])) & 0xff;
                aboveLeft[k] = up;
                row[i + k] = uchar(left[k]);
            }
        }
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

} // namespace

struct PngReader::Header
{
    int width = 0, height = 0;
    bool alpha = false;
};

PngReader::PngReader() : inflater(std::make_unique<inflate_state>()) {}

PngReader::~PngReader() = default;

bool PngReader::read(QByteArrayView file, qint64 limitBytes, const PngRead::Place &place,
                     QSize *size)
{
    Header header;
    std::vector<QByteArrayView> compressed;
    if (known(file, &header, &compressed)) {
        if (size)
            *size = QSize(header.width, header.height);
        return inflateAndUnfilter(header, compressed, limitBytes, place);
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, file.data(), size_t(file.size())))
        return false;
    if (size)
        *size =
            QSize(int(std::min(png.width, 0x7fffffffu)), int(std::min(png.height, 0x7fffffffu)));
    return PngRead::finish(png, limitBytes, place);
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
            // ISA-L counts its output in 32 bits.
            if ((1 + 4 * quint64(width)) * height > 0xffffffffu)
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
            pastData = !compressed->empty();
        }
        at += 12 + qsizetype(length);
    }
}

bool PngReader::inflateAndUnfilter(const Header &header,
                                   const std::vector<QByteArrayView> &compressed, qint64 limitBytes,
                                   const PngRead::Place &place)
{
    const int width = header.width, height = header.height;
    if (qint64(width) * height * 4 > limitBytes)
        return false;
    qsizetype bytesPerLine = 0;
    uchar *const pixels = place(width, height, &bytesPerLine);
    if (!pixels)
        return false;
    const int bpp = header.alpha ? 4 : 3;
    const int n = width * bpp;
    const size_t stride = 1 + size_t(n);
    rows.resize(stride * size_t(height));
    const std::vector<uchar> zeros(size_t(n), 0);

    isal_inflate_init(inflater.get());
    inflater->crc_flag = ISAL_ZLIB;
    inflater->next_out = rows.data();
    size_t piece = 0;
    // Inflates what fits at next_out: false when the stream is damaged, or
    // when its data have run out and nothing more comes of it.
    const auto inflateSome = [&] {
        while (inflater->avail_in == 0 && piece < compressed.size()) {
            inflater->next_in =
                reinterpret_cast<uint8_t *>(const_cast<char *>(compressed[piece].data()));
            inflater->avail_in = quint32(compressed[piece].size());
            ++piece;
        }
        const quint32 out = inflater->total_out, in = inflater->avail_in;
        const int state = inflater->block_state;
        return isal_inflate(inflater.get()) == ISAL_DECOMP_OK &&
               (inflater->total_out != out || inflater->avail_in != in ||
                inflater->block_state != state);
    };
    const auto inflateUpTo = [&](size_t end) {
        inflater->avail_out = quint32(end - inflater->total_out);
        while (inflater->avail_out > 0) {
            // The stream must not end before the rows do.
            if (inflater->block_state == ISAL_BLOCK_FINISH || !inflateSome())
                return false;
        }
        return true;
    };
    for (int first = 0; first < height; first += rowsPerStep) {
        const int end = std::min(height, first + rowsPerStep);
        if (!inflateUpTo(stride * size_t(end)))
            return false;
        for (int y = first; y < end; ++y) {
            uchar *const row = rows.data() + stride * size_t(y);
            const uchar *const above = y == 0 ? zeros.data() : row - stride + 1;
            if (!(bpp == 4 ? unfilter<4>(row[0], row + 1, above, n)
                           : unfilter<3>(row[0], row + 1, above, n)))
                return false;
            auto *const out = reinterpret_cast<quint32 *>(pixels + bytesPerLine * y);
            if (bpp == 4)
                fromRgba(row + 1, width, out);
            else
                fromRgb(row + 1, width, out);
        }
    }
    // The end of the stream and its checksum, which ISA-L checks. Bytes
    // past the rows are let be, as libpng lets them be.
    uchar rest[4096];
    while (inflater->block_state != ISAL_BLOCK_FINISH) {
        inflater->next_out = rest;
        inflater->avail_out = sizeof rest;
        if (!inflateSome())
            return false;
    }
    return true;
}
