/*
 * Reads a PNG's header with libpng, then either leaves the file to Qt or decodes its pixels
 * straight into a QImage that becomes the pixmap.
 */
#include "PngPixmap.h"

#include "PngRead.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <png.h>

#include <utility>

namespace PngPixmap {

QPixmap load(const QString &path)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, QFile::encodeName(path).constData()))
        return QPixmap(path);
    if (png.format & PNG_FORMAT_FLAG_LINEAR) {
        // Only a successful header read leaves libpng holding the open file; a failed one has
        // already released it.
        png_image_free(&png);
        return QPixmap(path);
    }
    // Qt's readers refuse pictures above this size; so does this one.
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    QImage image;
    const bool read =
        PngRead::finish(png, limit, [&](int width, int height, qsizetype *bytesPerLine) {
            image = QImage(width, height, QImage::Format_ARGB32);
            *bytesPerLine = image.bytesPerLine();
            return image.isNull() ? nullptr : image.bits();
        });
    // A PNG that fails this late gives a null pixmap, without another try through Qt.
    return read ? QPixmap::fromImage(std::move(image)) : QPixmap();
}

} // namespace PngPixmap
