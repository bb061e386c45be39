#include "ImageFormat.h"

#include "JpegWriter.h"
#include "WebpWriter.h"

namespace ImageFormats {

const char *name(ImageFormat format)
{
    switch (format) {
    case ImageFormat::Png:
        break;
    case ImageFormat::Jpeg:
        return "jpeg";
    case ImageFormat::Webp:
        return "webp";
    }
    return "png";
}

std::optional<ImageFormat> named(QStringView name)
{
    for (const ImageFormat format : all) {
        if (name == QLatin1String(ImageFormats::name(format)))
            return format;
    }
    return std::nullopt;
}

const char *extension(ImageFormat format)
{
    return format == ImageFormat::Jpeg ? ".jpg" : format == ImageFormat::Webp ? ".webp" : ".png";
}

QByteArray encodeLossy(const Frame &picture, ImageFormat format, int quality)
{
    return format == ImageFormat::Webp ? WebpWriter::encode(picture, quality)
                                       : JpegWriter::encode(picture, quality);
}

} // namespace ImageFormats
