#include "WebpWriter.h"

#include "Frame.h"

#include <webp/encode.h>

#include <algorithm>

namespace WebpWriter {

QByteArray encode(const Frame &picture, int quality)
{
    WebPConfig config;
    WebPPicture pic;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, float(quality)) || !WebPPictureInit(&pic))
        return QByteArray();
    // Lossy WebP halves the colour's resolution at every quality, which
    // leaves a screen's coloured lines and text far from it: the top quality
    // is lossless, at libwebp's fastest level, which a series can afford.
    if (quality >= 100) {
        if (!WebPConfigLosslessPreset(&config, 0))
            return QByteArray();
    } else {
        // A series writes a file every few seconds: libwebp's method 2 makes
        // a 1920x1080 desktop's file in half the time of its default (4),
        // about 1% larger; its careful ("sharp") colour conversion would
        // double the time, for a larger file.
        config.method = 2;
    }
    config.thread_level = 1;
    pic.use_argb = 1;
    pic.width = picture.width();
    pic.height = picture.height();
    if (!WebPPictureAlloc(&pic))
        return QByteArray();
    // libwebp's ARGB is the picture's own layout, the top byte set opaque.
    for (int y = 0; y < picture.height(); ++y) {
        const quint32 *from = picture.row(y);
        uint32_t *to = pic.argb + qsizetype(y) * pic.argb_stride;
        std::transform(from, from + picture.width(), to,
                       [](quint32 pixel) { return pixel | 0xff000000u; });
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &writer;
    const bool ok = WebPEncode(&config, &pic);
    WebPPictureFree(&pic);
    QByteArray file;
    if (ok)
        file = QByteArray(reinterpret_cast<const char *>(writer.mem), qsizetype(writer.size));
    WebPMemoryWriterClear(&writer);
    return file;
}

} // namespace WebpWriter
