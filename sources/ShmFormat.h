#pragma once

#include <QtGlobal>

#include <cstdint>

// The pixel formats of Wayland's shared-memory buffers (wl_shm) that a screen
// copy may come in, and their rows turned into 0xffRRGGBB pixels. A screen's
// alpha is opaque and is not looked at.
namespace ShmFormat {

enum class Layout
{
    Invalid,
    Xrgb,
    Xbgr,
    Xrgb30,
    Xbgr30,
    Rgb565,
    Rgb24,
    Bgr24,
};

// The layout of a wl_shm format; Invalid for one that cannot be read.
Layout layoutOf(uint32_t shmFormat);

// The bytes one pixel of `layout` takes; 0 for Invalid.
int bytesPerPixel(Layout layout);

// One row of `width` pixels of `layout` (little-endian, as wl_shm has them).
void convertRow(Layout layout, const uchar *in, int width, quint32 *out);

} // namespace ShmFormat
