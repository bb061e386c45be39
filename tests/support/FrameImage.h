#pragma once

#include "Frame.h"

#include <QImage>

// Copies between the capture layer's frames and Qt's pictures, so that tests
// compare grabs with what they put on the screen.
QImage imageOf(const Frame &frame);
Frame frameOf(const QImage &image);
