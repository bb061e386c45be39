#include "Frame.h"

#include <cstdlib>

Frame::Frame(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    std::shared_ptr<quint32> memory(static_cast<quint32 *>(std::malloc(bytes)), std::free);
    if (!memory)
        return;
    *this = Frame(width, height, qsizetype(width) * 4, memory.get(), memory);
}

Frame::Frame(int width, int height, qsizetype bytesPerLine, quint32 *pixels,
             std::shared_ptr<const void> owner)
    : w(width), h(height), stride(bytesPerLine), pixels(pixels), keeper(std::move(owner))
{
}
