#pragma once

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QtGlobal>

#include <memory>
#include <vector>

class QString;

// A picture of the desktop: rows of 32-bit pixels 0xffRRGGBB in native byte
// order (the top byte is not looked at). It is only a view of the memory that
// its owner keeps, so copies share the pixels, as a shared-memory grab hands
// out the segment the display wrote into.
//
// A picture may be handed out while its rows are still coming in from the
// display, so that an encoder works on the first rows while the display
// writes the others. Reading a row waits until it is there.
class Frame
{
public:
    // Rows of a picture still on their way.
    class Arrival
    {
    public:
        virtual ~Arrival() = default;
        // Returns once `row` is in place, or will never be.
        virtual void waitFor(int row) = 0;
        // Returns once every row is in; false, with the reason in `why`,
        // when some never came.
        virtual bool finish(QString *why) = 0;
    };

    Frame() = default;
    // A picture of `width` x `height` in fresh memory, its pixels not set;
    // null when there is no memory for it.
    Frame(int width, int height);
    // A picture of `width` x `height` in the memory of `*last`, an earlier
    // one, where it is that size and nothing else shows it; else in fresh
    // memory. `*last` then holds the new picture, for the next time.
    static Frame reusing(Frame *last, int width, int height);
    // A view of `pixels`, rows `bytesPerLine` apart, kept alive by `owner`.
    // When `arrival` is set, rows are there only once it says so.
    Frame(int width, int height, qsizetype bytesPerLine, quint32 *pixels,
          std::shared_ptr<const void> owner, std::shared_ptr<Arrival> arrival = {});

    bool isNull() const { return pixels == nullptr; }
    int width() const { return w; }
    int height() const { return h; }
    QSize size() const { return QSize(w, h); }
    qsizetype bytesPerLine() const { return stride; }

    const quint32 *row(int y) const { return at(y); }
    quint32 *row(int y) { return at(y); }

    // The part `area` of this picture (which holds it), sharing its pixels.
    Frame cropped(QRect area) const;
    // This picture, its rows coming in as `arrival` says.
    Frame arriving(std::shared_ptr<Arrival> arrival) const;
    // This picture with the PNG file that holds exactly its pixels, as the
    // source was handed it: written as it is, it needs no encoding.
    Frame withFile(QByteArray file) const;
    // That file, or nothing.
    QByteArray file() const { return png; }
    // This picture, marked by its source as equal, pixel for pixel, to the
    // one it handed out just before (nothing on the desktop changed since).
    Frame unchangedSinceLast() const;
    bool unchanged() const { return same; }

    // Returns once rows `first` to `first + count - 1` are in place.
    void waitForRows(int first, int count) const;
    // Returns once every row is in: false, with the reason in `why`, when
    // some never came and the pixels are not the desktop's.
    bool arrived(QString *why) const;

private:
    quint32 *at(int y) const
    {
        if (arrival)
            arrival->waitFor(y + arrivalTop);
        return reinterpret_cast<quint32 *>(reinterpret_cast<uchar *>(pixels) + y * stride);
    }

    int w = 0, h = 0;
    qsizetype stride = 0;
    quint32 *pixels = nullptr;
    std::shared_ptr<const void> keeper;
    std::shared_ptr<Arrival> arrival;
    int arrivalTop = 0; // the row that `arrival` knows as this picture's first
    QByteArray png;
    bool same = false;
};

// A 16-bit 5-6-5 pixel as 0xffRRGGBB, each channel widened with its top bits
// repeated, so that full intensity stays full.
inline quint32 fromRgb565(quint32 pixel)
{
    const quint32 r = pixel >> 11 & 0x1f, g = pixel >> 5 & 0x3f, b = pixel & 0x1f;
    return 0xff000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}
