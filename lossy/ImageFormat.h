#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class Frame;

// The formats a shot may be saved in. PNG is lossless and the default; the
// others trade pixels for bytes, to `quality` (1 to 100).
enum class ImageFormat
{
    Png,
    Jpeg,
    Webp,
};

namespace ImageFormats {

inline constexpr ImageFormat all[] = {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Webp};
inline constexpr int defaultQuality = 80;

// As the command line names it: "png", "jpeg", "webp".
const char *name(ImageFormat format);
std::optional<ImageFormat> named(QStringView name);
// The file name's ending, with its dot: ".png", ".jpg", ".webp".
const char *extension(ImageFormat format);

// `picture` as a JPEG or WebP file's bytes at `quality`; empty when it
// cannot be encoded.
QByteArray encodeLossy(const Frame &picture, ImageFormat format, int quality);

} // namespace ImageFormats
