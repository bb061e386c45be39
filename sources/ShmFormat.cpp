/*
 * Maps wl_shm format codes to a few layouts and unpacks rows of them into 32-bit pixels.
 * layoutOf() comes first: its result picks the loop in convertRow(), and Invalid marks a format
 * that has none.
 */
#include "ShmFormat.h"

#include "Frame.h"

#include <wayland-client-protocol.h>

#include <cstring>

namespace ShmFormat {

namespace {

quint32 rgb(quint32 r, quint32 g, quint32 b)
{
    return 0xff000000u | r << 16 | g << 8 | b;
}

} // namespace

Layout layoutOf(uint32_t shmFormat)
{
    switch (shmFormat) {
    case WL_SHM_FORMAT_XRGB8888:
    // The variants with alpha share a layout with those without, as their colour bits lie in the
    // same places.
    case WL_SHM_FORMAT_ARGB8888:
        return Layout::Xrgb;
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888:
        return Layout::Xbgr;
    case WL_SHM_FORMAT_XRGB2101010:
    case WL_SHM_FORMAT_ARGB2101010:
        return Layout::Xrgb30;
    case WL_SHM_FORMAT_XBGR2101010:
    case WL_SHM_FORMAT_ABGR2101010:
        return Layout::Xbgr30;
    case WL_SHM_FORMAT_RGB565:
        return Layout::Rgb565;
    case WL_SHM_FORMAT_RGB888:
        return Layout::Rgb24;
    case WL_SHM_FORMAT_BGR888:
        return Layout::Bgr24;
    default:
        return Layout::Invalid;
    }
}

int bytesPerPixel(Layout layout)
{
    switch (layout) {
    case Layout::Invalid:
        return 0;
    case Layout::Rgb565:
        return 2;
    case Layout::Rgb24:
    case Layout::Bgr24:
        return 3;
    // Whatever is not listed counts as four bytes, so a new layout of another size needs its own
    // case.
    default:
        return 4;
    }
}

void convertRow(Layout layout, const uchar *in, int width, quint32 *out)
{
    // Each layout its own loop: the common one is a plain copy.
    const auto each = [&](auto pixel) {
        for (int x = 0; x < width; ++x)
            out[x] = pixel(x);
    };
    // Copied bytewise because a row may start at an address not aligned for a 32-bit read.
    const auto word = [in](int x) {
        quint32 w;
        std::memcpy(&w, in + 4 * x, 4);
        return w;
    };
    switch (layout) {
    case Layout::Xrgb:
        // The top byte comes over as it is, whereas rgb() sets it to 0xff.
        std::memcpy(out, in, size_t(width) * 4);
        break;
    case Layout::Xbgr:
        each([&](int x) {
            const quint32 w = word(x);
            return rgb(w & 0xff, w >> 8 & 0xff, w >> 16 & 0xff);
        });
        break;
    case Layout::Xrgb30:
        each([&](int x) {
            const quint32 w = word(x);
            // Each channel has 10 bits, from bits 20, 10 and 0; starting 2 bits higher keeps its
            // upper 8, so 1023 becomes 255 and 512 becomes 128.
            return rgb(w >> 22 & 0xff, w >> 12 & 0xff, w >> 2 & 0xff);
        });
        break;
    case Layout::Xbgr30:
        each([&](int x) {
            const quint32 w = word(x);
            return rgb(w >> 2 & 0xff, w >> 12 & 0xff, w >> 22 & 0xff);
        });
        break;
    case Layout::Rgb565:
        each([&](int x) { return fromRgb565(quint32(in[2 * x]) | quint32(in[2 * x + 1]) << 8); });
        break;
    case Layout::Rgb24:
        // The format is named from the high byte down, so in little-endian memory blue comes first
        // and red last.
        each([&](int x) { return rgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]); });
        break;
    case Layout::Bgr24:
        each([&](int x) { return rgb(in[3 * x], in[3 * x + 1], in[3 * x + 2]); });
        break;
    case Layout::Invalid:
        // Nothing is written, so `out` keeps what it held.
        break;
    }
}

} // namespace ShmFormat
