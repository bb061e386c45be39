#pragma once

#include <QImage>
#include <QSize>

// A picture the tests put on the screen and look for in screenshots: colour
// bands with a gradient and fine detail, every pixel representable at 24 bits.
QImage testPattern(QSize size);

// Photo-like content, which PNG compresses worst: a coloured fractal with a
// little noise.
QImage fractalPicture(QSize size);

// Desktop-like content, the common case: windows of anti-aliased source code
// and prose over a gradient.
QImage desktopPicture(QSize size);

// A photograph from a file, scaled and cropped to fill `size`; a null image
// when the file holds no picture.
QImage photoPicture(const QString &path, QSize size);

// One of the pictures above by name: "pattern", "fractal", "desktop" or
// "photo:FILE".
QImage namedPicture(const QString &name, QSize size);
