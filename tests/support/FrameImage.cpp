/*
 * Converts between Frame and QImage by copying pixels row by row; a null input gives an empty
 * result.
 */
#include "FrameImage.h"

#include <cstring>

QImage imageOf(const Frame &frame)
{
    if (frame.isNull())
        return {};
    QImage image(frame.width(), frame.height(), QImage::Format_RGB32);
    for (int y = 0; y < frame.height(); ++y) {
        const quint32 *in = frame.row(y);
        auto *out = reinterpret_cast<quint32 *>(image.scanLine(y));
        // RGB32 keeps its top byte at 0xff: 0x00123456 becomes 0xff123456.
        for (int x = 0; x < frame.width(); ++x)
            out[x] = in[x] | 0xff000000u;
    }
    return image;
}

Frame frameOf(const QImage &image)
{
    if (image.isNull())
        return {};
    // Other formats are converted first, as the copy below takes four bytes a pixel.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    Frame frame(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(frame.row(y), rgb.constScanLine(y), size_t(rgb.width()) * 4);
    return frame;
}
