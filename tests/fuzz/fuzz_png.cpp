// The PNG reader on any file, against libpng: where it reads a file, libpng
// must read the same pixels from it; neither may take more memory than the
// limit allows, however large the header says the picture is. An input that
// starts as a PNG file does (0x89) is read whole, chunks, CRCs and all; any
// other is made into a file first: a header from its first bytes and its
// rest, deflated, as the rows, all with their right checksums, so that the
// fuzzer reaches the filters behind them. A file that the reader lets stand
// for its own pixels must read as those pixels.
#include "PngReader.h"

#include <QtEndian>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr qint64 limitBytes = qint64(1) << 24;

PngRead::Place into(std::vector<quint32> *pixels, int *width)
{
    return [=](int w, int h, qsizetype *bytesPerLine) {
        if (qint64(w) * h * 4 > limitBytes)
            std::abort();
        *width = w;
        pixels->assign(size_t(w) * size_t(h), 0);
        *bytesPerLine = qsizetype(w) * 4;
        return reinterpret_cast<uchar *>(pixels->data());
    };
}

QByteArray chunk(const char *type, const QByteArray &data)
{
    QByteArray out(4, '\0');
    qToBigEndian(quint32(data.size()), out.data());
    out += QByteArray(type, 4) + data;
    const auto *typeAndData = reinterpret_cast<const Bytef *>(out.constData() + 4);
    char crc[4];
    qToBigEndian(quint32(crc32(0, typeAndData, uInt(4 + data.size()))), crc);
    return out + QByteArray(crc, 4);
}

// A file of up to 64 x 64 pixels: RGB or RGBA by the first byte, then the
// width and height, then the rows.
QByteArray made(const uint8_t *data, size_t size)
{
    if (size < 3)
        return {};
    char header[13] = {};
    qToBigEndian(quint32(data[1] % 64 + 1), header);
    qToBigEndian(quint32(data[2] % 64 + 1), header + 4);
    header[8] = 8;
    header[9] = data[0] & 2 ? 6 : 2;
    QByteArray stream(qsizetype(compressBound(uLong(size - 3))), '\0');
    uLongf streamSize = uLongf(stream.size());
    compress(reinterpret_cast<Bytef *>(stream.data()), &streamSize, data + 3, uLong(size - 3));
    stream.resize(qsizetype(streamSize));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", QByteArray(header, 13)) +
           chunk("IDAT", stream) + chunk("IEND", {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static PngReader reader; // kept from input to input, as a run keeps it
    const QByteArray input =
        size > 0 && data[0] != 0x89
            ? made(data, size)
            : QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArrayView file(input);
    std::vector<quint32> ours, theirs;
    int ourWidth = 0, theirWidth = 0;
    // A file that stands as it is must hold the pixels that reading it gives.
    const Frame standing = reader.standing(input, limitBytes, [](int width, int height) {
        return qint64(width) * height * 4 > limitBytes ? Frame() : Frame(width, height);
    });
    if (!reader.read(file, limitBytes, into(&ours, &ourWidth))) {
        if (!standing.isNull())
            std::abort();
        return 0;
    }
    if (!standing.isNull() && standing.size() != QSize(ourWidth, int(ours.size()) / ourWidth))
        std::abort();
    for (int y = 0; y < standing.height(); ++y) {
        if (std::memcmp(standing.row(y), ours.data() + size_t(y) * size_t(ourWidth),
                        size_t(ourWidth) * 4) != 0)
            std::abort();
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, file.data(), size_t(file.size())) ||
        !PngRead::finish(png, limitBytes, into(&theirs, &theirWidth)) || ourWidth != theirWidth ||
        ours != theirs)
        std::abort();
    return 0;
}
