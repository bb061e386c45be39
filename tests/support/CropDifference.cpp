/*
 * Compares a shot pixel by pixel with its area of the desktop picture, once both are in one pixel
 * format and the sizes are known to fit.
 */
#include "CropDifference.h"

#include <QImage>

QRect cropDifference(const QString &shot, const QString &whole, QRect area, QString *why,
                     QRect masked)
{
    const QImage desktop = QImage(whole).convertToFormat(QImage::Format_RGB32);
    const QImage picture = QImage(shot).convertToFormat(QImage::Format_RGB32);
    // A picture that could not be read is null, so it fails here and the message gives it as 0x0.
    if (!QRect(QPoint(), desktop.size()).contains(area) || picture.size() != area.size()) {
        *why = QStringLiteral("%1 is %2x%3, not %4x%5 from %6 of %7x%8")
                   .arg(shot)
                   .arg(picture.width())
                   .arg(picture.height())
                   .arg(area.width())
                   .arg(area.height())
                   .arg(whole)
                   .arg(desktop.width())
                   .arg(desktop.height());
        return {};
    }
    QRect differ;
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            // With `area` starting at 100,50, pixel 3,2 of the shot is held against 103,52 of the
            // desktop; `masked` is in desktop coordinates too.
            const QPoint at = area.topLeft() + QPoint(x, y);
            if (!masked.contains(at) && picture.pixel(x, y) != desktop.pixel(at))
                differ |= QRect(at, QSize(1, 1));
        }
    }
    return differ;
}
