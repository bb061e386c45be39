#include "PngPixmap.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <png.h>

#include <memory>

namespace PngPixmap {

QPixmap load(const QString &path)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, QFile::encodeName(path).constData()))
        return QPixmap(path);
    // Frees libpng's state on every way out; it does nothing once a read has
    // finished, which frees it itself.
    const std::unique_ptr<png_image, void (*)(png_imagep)> state(&png, png_image_free);
    if (png.format & PNG_FORMAT_FLAG_LINEAR)
        return QPixmap(path);
    // Qt's readers refuse pictures above this size; so does this one.
    const qint64 bytes = qint64(png.width) * png.height * 4;
    if (bytes > qint64(QImageReader::allocationLimit()) * 1024 * 1024)
        return QPixmap();
    // Both name the byte order in memory: B, G, R, A is Qt's ARGB32 on a
    // little-endian host.
    png.format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    QImage image(int(png.width), int(png.height), QImage::Format_ARGB32);
    // The row stride counts components, which are bytes at 8 bits.
    if (image.isNull() || !png_image_finish_read(&png, nullptr, image.bits(),
                                                 png_int_32(image.bytesPerLine()), nullptr))
        return QPixmap();
    return QPixmap::fromImage(std::move(image));
}

} // namespace PngPixmap
