/*
 * Reads PNG files as plain RGB pixels and measures how far two pictures are apart. difference()
 * puts the count and place of the differing pixels together with the distance from furthestOff().
 */
#include "PictureCompare.h"

#include <algorithm>
#include <cstdlib>

QImage pngPixels(const QString &path)
{
    const QImage image = QImage(path, "PNG").convertToFormat(QImage::Format_RGB32);
    // An image made from bare bytes has no colour space. It only borrows those bytes, so copy()
    // must take them over before `image` goes.
    return QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                  image.format())
        .copy();
}

int furthestOff(const QImage &a, const QImage &b)
{
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return 256;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // Pixels 10,200,30 and 12,190,30 are 10 apart, by their green.
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

QString difference(const QImage &a, const QImage &b)
{
    // Checked first, as the loop reads both pictures at the same coordinates.
    if (a.size() != b.size())
        return QStringLiteral("%1x%2 against %3x%4")
            .arg(a.width())
            .arg(a.height())
            .arg(b.width())
            .arg(b.height());
    QRect box;
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                // Differences at 10,20 and 14,21 alone give the box 5x2+10+20.
                box |= QRect(x, y, 1, 1);
                ++count;
            }
        }
    }
    return QStringLiteral("%1 pixels differ, by %2 at most, within %3x%4+%5+%6")
        .arg(count)
        .arg(furthestOff(a, b))
        .arg(box.width())
        .arg(box.height())
        .arg(box.x())
        .arg(box.y());
}
