/*
 * Holds the last picture as packed rows of four bytes a pixel and brings it up to date row by row.
 */
#include "KeptPicture.h"

#include "Frame.h"

#include <cstring>

namespace Bench {

int KeptPicture::refresh(const Frame &frame)
{
    const qsizetype rowBytes = qsizetype(frame.width()) * 4;
    // A first or resized frame has no rows to compare with, so each is copied and counted: 1080
    // for 1920x1080.
    if (frame.width() != width || frame.height() != height) {
        width = frame.width();
        height = frame.height();
        pixels = QByteArray(rowBytes * height, Qt::Uninitialized);
        for (int y = 0; y < height; ++y)
            std::memcpy(pixels.data() + y * rowBytes, frame.row(y), size_t(rowBytes));
        return height;
    }
    int changed = 0;
    for (int y = 0; y < height; ++y) {
        char *kept = pixels.data() + y * rowBytes;
        if (std::memcmp(kept, frame.row(y), size_t(rowBytes)) != 0) {
            std::memcpy(kept, frame.row(y), size_t(rowBytes));
            ++changed;
        }
    }
    return changed;
}

} // namespace Bench
