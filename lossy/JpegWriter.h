#pragma once

#include <QByteArray>

class Frame;

namespace JpegWriter {

// `picture` as a baseline JPEG file at `quality` (1 to 100), or nothing
// when libjpeg fails. From quality 90 on the colour is kept at full
// resolution (4:4:4), as ImageMagick does: halved colour smears the
// coloured edges of text and lines a screen is full of.
QByteArray encode(const Frame &picture, int quality);

} // namespace JpegWriter
