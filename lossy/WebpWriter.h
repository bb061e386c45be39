#pragma once

#include <QByteArray>

class Frame;

namespace WebpWriter {

// `picture` as a lossy WebP file at `quality` (1 to 99), a lossless one at
// 100; nothing when libwebp fails (a picture over its 16383 pixels a side,
// no memory).
QByteArray encode(const Frame &picture, int quality);

} // namespace WebpWriter
