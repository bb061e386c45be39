#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Encodes screen pictures as 8-bit RGB PNG files, faster than Qt's own writer
// (see PngWriter.cpp).
namespace PngWriter {

// The PNG bytes of `image`, or an empty array when it cannot be encoded.
QByteArray encode(const QImage &image);

} // namespace PngWriter
