#include "PngRead.h"

#include <QtEndian>

bool PngRead::begin(png_image &png, QByteArrayView file)
{
    // Past the signature, each chunk is its length, its type, its data and
    // a checksum; the chunks after the first IDAT are not read here.
    for (qsizetype at = 8; at + 8 <= file.size();) {
        const quint32 length = qFromBigEndian<quint32>(file.data() + at);
        if (file.sliced(at + 4, 4) == "IDAT")
            break;
        if (qint64(length) > file.size() - at - 12)
            return false;
        at += 12 + qsizetype(length);
    }
    return png_image_begin_read_from_memory(&png, file.data(), size_t(file.size()));
}

bool PngRead::finish(png_image &png, qint64 limitBytes, const Place &place)
{
    const qint64 bytes = qint64(png.width) * png.height * 4;
    qsizetype bytesPerLine = 0;
    uchar *pixels =
        bytes <= limitBytes ? place(int(png.width), int(png.height), &bytesPerLine) : nullptr;
    // Both name the byte order in memory: B, G, R, A is 0xAARRGGBB on a
    // little-endian host. The row stride counts components, bytes at 8 bits.
    png.format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    if (pixels && png_image_finish_read(&png, nullptr, pixels, png_int_32(bytesPerLine), nullptr))
        return true;
    png_image_free(&png);
    return false;
}
