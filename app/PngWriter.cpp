/*
 * Encodes a picture as PNG in memory and hands the finished bytes to AtomicFile. encode() brings
 * the picture to RGB32 and lists its rows, writeImage() drives libpng over them, and appendBytes()
 * collects the output. An empty array from encode() means failure, and save() then writes no file.
 */
#include "PngWriter.h"

#include "AtomicFile.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace PngWriter {

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto *out = static_cast<QByteArray *>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

// Without a flush function libpng would use its own, which takes the io pointer, here a
// QByteArray, for a FILE.
void noFlush(png_structp) {}

// Kept free of objects with destructors: libpng reports errors by longjmp.
bool writeImage(const QImage &image, png_bytepp rows, QByteArray *out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // An error in a libpng call below jumps back here with a nonzero value; encode() then drops
    // whatever bytes were already appended.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendBytes, noFlush);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    // RGB32 pixels are 0xffRRGGBB words: in memory B, G, R, pad on a
    // little-endian host and pad, R, G, B on a big-endian one.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    png_set_bgr(png);
    // On writing, the filler byte is dropped: a row of 240 pixels goes in as 960 bytes and is
    // stored as 720 before filtering.
    png_set_filler(png, 0, PNG_FILLER_AFTER);
#else
    png_set_filler(png, 0, PNG_FILLER_BEFORE);
#endif
    png_write_rows(png, rows, png_uint_32(image.height()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

QByteArray encode(const QImage &source)
{
    if (source.isNull())
        return {};
    const QImage image = source.format() == QImage::Format_RGB32
                             ? source
                             : source.convertToFormat(QImage::Format_RGB32);
    std::vector<png_bytep> rows(size_t(image.height()));
    // The pointers lead into the pixels of `image`, which must outlive the write. constScanLine()
    // avoids the deep copy that scanLine() makes of shared pixels.
    for (int y = 0; y < image.height(); ++y)
        rows[size_t(y)] = const_cast<png_bytep>(image.constScanLine(y));
    QByteArray out;
    if (!writeImage(image, rows.data(), &out))
        return {};
    return out;
}

bool save(const QImage &image, const QString &path, QString *why)
{
    const QByteArray data = encode(image);
    if (data.isEmpty()) {
        *why = QStringLiteral("the picture could not be encoded");
        return false;
    }
    return AtomicFile::write(path, data, false, why);
}

} // namespace PngWriter
