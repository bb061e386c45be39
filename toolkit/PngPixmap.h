#pragma once

#include <QPixmap>

// Loads the picture in a file. PNG files are decoded with libpng directly:
// Qt's image reader loads and asks every image-format plugin (GIF, JPEG, ...)
// before it tries its own PNG decoder, which cost a tenth of start-up for the
// three menu icons. Other files, and 16-bit PNGs, which libpng would take as
// linear light where Qt does not, go through Qt's readers. A file that
// cannot be read gives a null pixmap.
namespace PngPixmap {

QPixmap load(const QString &path);

} // namespace PngPixmap
