#pragma once

#include <QImage>
#include <QString>

// Pictures that tests compare: read from PNG files, and how far apart.

// The pixels of a PNG file, without the colour space its chunks may name.
QImage pngPixels(const QString &path);

// How far the furthest channel of two pictures is apart: 256, further than
// any channel can be, when one is null or their sizes differ.
int furthestOff(const QImage &a, const QImage &b);

// Where two pictures differ, for a failure message.
QString difference(const QImage &a, const QImage &b);
