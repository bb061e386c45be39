#pragma once

#include <QImage>
#include <QSize>

// A picture the tests put on the screen and look for in screenshots: colour
// bands with a gradient and fine detail, every pixel representable at 24 bits.
QImage testPattern(QSize size);
