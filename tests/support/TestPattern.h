#pragma once

#include <QImage>
#include <QSize>

// A picture the tests put on the screen and look for in screenshots: colour
// bands with a gradient and fine detail, every pixel representable at 24 bits.
QImage testPattern(QSize size);

// Photo-like content, which PNG compresses worst: a coloured fractal with a
// little noise.
QImage fractalPicture(QSize size);

// Desktop-like content, the common case: flat panels, frames and text.
QImage desktopPicture(QSize size);

// One of the pictures above by name: "pattern", "fractal" or "desktop".
QImage namedPicture(const QString &name, QSize size);
