#pragma once

#include "PngRead.h"

#include <QByteArrayView>
#include <QSize>

#include <memory>
#include <vector>

struct inflate_state;

// Reads PNG files held in memory into 32-bit pixels 0xAARRGGBB in native byte
// order, as PngRead does. The files that screenshot tools write (8 bits a
// channel, RGB or RGBA, not interlaced, without a colour space or a
// transparent colour) are inflated by ISA-L and unfiltered here, several
// times faster than libpng reads them; any other file is left to libpng.
// The memory of the inflated rows is kept for the next file.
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

private:
    struct Header;
    // Whether this reader knows every chunk of `file`; if so, `header` and
    // `compressed` (the IDAT chunks' data) describe it.
    static bool known(QByteArrayView file, Header *header, std::vector<QByteArrayView> *compressed);
    bool inflateAndUnfilter(const Header &header, const std::vector<QByteArrayView> &compressed,
                            qint64 limitBytes, const PngRead::Place &place);

    std::unique_ptr<inflate_state> inflater;
    std::vector<uchar> rows; // inflated: a filter byte and the filtered bytes each
};
