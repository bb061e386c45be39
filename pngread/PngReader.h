#pragma once

#include "Frame.h"
#include "PngRead.h"

#include <QByteArrayView>
#include <QSize>

#include <functional>
#include <memory>
#include <vector>

struct inflate_state;

// Reads PNG files held in memory into 32-bit pixels 0xAARRGGBB in native byte
// order, as PngRead does. The files that screenshot tools write (8 bits a
// channel, RGB or RGBA, not interlaced, without a colour space or a
// transparent colour) are inflated by ISA-L and unfiltered here, several
// times faster than libpng reads them; any other file is left to libpng.
// The memory of the inflated rows grows as they come, however large the
// header says the picture is, and is kept for the next file.
class PngReader
{
public:
    PngReader();
    ~PngReader();

    PngReader(const PngReader &) = delete;
    PngReader &operator=(const PngReader &) = delete;

    // Reads `file` into the memory that `place` gives. False when its pixels
    // would take more than `limitBytes`, when `place` gives none, or when the
    // file is damaged or not a PNG file. `size` is the picture's size as the
    // file's header gives it, where there is one.
    bool read(QByteArrayView file, qint64 limitBytes, const PngRead::Place &place,
              QSize *size = nullptr);

    using FrameFor = std::function<Frame(int width, int height)>;
    // A picture of `file` that can be written as it is (Frame::file()): a
    // file of 8-bit RGB, not interlaced, without chunks but IHDR, IDAT and
    // IEND, whose whole stream inflates to its rows, no further, and checks.
    // Its pixels go to the picture that `frameFor` gives, and are unfiltered
    // only once they are read. Null, with nothing asked of `frameFor`, for
    // any other file, or when `frameFor` gives a null picture.
    Frame standing(const QByteArray &file, qint64 limitBytes, const FrameFor &frameFor);

private:
    struct Header;
    class Inflation;
    // Whether this reader knows every chunk of `file`; if so, `header` and
    // `compressed` (the IDAT chunks' data) describe it.
    static bool known(QByteArrayView file, Header *header, std::vector<QByteArrayView> *compressed);
    // Where the inflated rows of `rows` rows end.
    static size_t rowEnd(const Header &header, int rows);
    // At least `bytes` of memory for inflated rows.
    uchar *rowMemory(size_t bytes);
    // Whether the IDAT chunks' data are long enough to inflate to the rows.
    static bool canHold(const Header &header, const std::vector<QByteArrayView> &compressed);

    std::unique_ptr<inflate_state> inflater;
    // Inflated: a filter byte and the filtered bytes each. Kept for the next
    // file, unless a picture still reads from it.
    std::shared_ptr<std::vector<uchar>> inflated;
};
