/*
 * Makes pictures and derives new ones from them without copying a pixel. A fresh picture owns its
 * memory through a shared pointer, and crops and marked copies share that owner, so its use count
 * tells whether the memory may be written again. Waiting for rows goes to the arrival object, if
 * there is one.
 */
#include "Frame.h"

#include <QString>

#include <cstdlib>

Frame::Frame(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    // Widened before multiplying: 40000 x 40000 x 4 is 6.4 billion, too much for an int.
    const size_t bytes = size_t(width) * size_t(height) * 4;
    std::shared_ptr<quint32> memory(static_cast<quint32 *>(std::malloc(bytes)), std::free);
    if (!memory)
        return;
    *this = Frame(width, height, qsizetype(width) * 4, memory.get(), memory);
}

Frame Frame::reusing(Frame *last, int width, int height)
{
    // A count of 1 means that only `*last` holds the memory; a copy or crop still alive makes it 2
    // or more and forces fresh memory.
    if (last->size() != QSize(width, height) || last->keeper.use_count() != 1)
        *last = Frame(width, height);
    return *last;
}

Frame::Frame(int width, int height, qsizetype bytesPerLine, quint32 *pixels,
             std::shared_ptr<const void> owner, std::shared_ptr<Arrival> arrival)
    : w(width), h(height), stride(bytesPerLine), pixels(pixels), keeper(std::move(owner)),
      arrival(std::move(arrival))
{
}

Frame Frame::cropped(QRect area) const
{
    Frame frame;
    frame.w = area.width();
    frame.h = area.height();
    frame.stride = stride;
    frame.pixels =
        reinterpret_cast<quint32 *>(reinterpret_cast<uchar *>(pixels) + area.y() * stride) +
        area.x();
    frame.keeper = keeper;
    frame.arrival = arrival;
    // Offsets add up: a crop at y 50 of a crop at y 100 waits for row 150 when its row 0 is read.
    // `png` stays behind, since it holds the uncropped picture.
    frame.arrivalTop = arrivalTop + area.y();
    frame.same = same;
    return frame;
}

Frame Frame::arriving(std::shared_ptr<Arrival> rows) const
{
    Frame frame = *this;
    frame.arrival = std::move(rows);
    return frame;
}

Frame Frame::withFile(QByteArray file) const
{
    Frame frame = *this;
    frame.png = std::move(file);
    return frame;
}

Frame Frame::unchangedSinceLast() const
{
    Frame frame = *this;
    frame.same = true;
    return frame;
}

void Frame::waitForRows(int first, int count) const
{
    if (!arrival)
        return;
    for (int y = first; y < first + count; ++y)
        arrival->waitFor(y + arrivalTop);
}

bool Frame::arrived(QString *why) const
{
    return !arrival || arrival->finish(why);
}
