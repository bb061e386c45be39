#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <png.h>

#include <functional>

// Ends the reads that libpng's simplified API began (png_image_begin_read_*),
// in the one pixel layout that the program's pictures use.
namespace PngRead {

// Memory for `width` x `height` pixels, its rows `*bytesPerLine` apart; null
// when there is none.
using Place = std::function<uchar *(int width, int height, qsizetype *bytesPerLine)>;

// Begins reading `file` in memory, as png_image_begin_read_from_memory does,
// but false at once for a file whose chunks before its data claim more bytes
// than it has: libpng takes memory for all that a chunk claims (up to 2 GiB)
// before it finds the end of the file.
bool begin(png_image &png, QByteArrayView file);

// Reads the picture as 32-bit pixels 0xAARRGGBB in native byte order into the
// memory that `place` gives. False when its pixels would take more than
// `limitBytes`, when there is no memory for them or when the data are damaged.
// libpng's state is freed either way.
bool finish(png_image &png, qint64 limitBytes, const Place &place);

} // namespace PngRead
