#include "TestPattern.h"

#include <QPainter>
#include <QRandomGenerator>

#include <cmath>

QImage testPattern(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb((x * 7 + y) & 255, (y * 3) & 255, ((x ^ y) * 5) & 255);
    }
    return image;
}

QImage fractalPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator rng(1);
    const double scale = 3.0 / size.width();
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const double cr = -2.2 + x * scale, ci = (y - size.height() / 2.0) * scale;
            double zr = 0, zi = 0;
            int n = 0;
            while (n < 200 && zr * zr + zi * zi < 16) {
                const double t = zr * zr - zi * zi + cr;
                zi = 2 * zr * zi + ci;
                zr = t;
                ++n;
            }
            const double v = n + 1 - std::log2(std::log2(zr * zr + zi * zi + 1.0001) + 1);
            const int grain = int(rng.bounded(9)) - 4;
            const auto channel = [&](double phase) {
                return qBound(0, int(127.5 + 127.5 * std::sin(v * 0.3 + phase)) + grain, 255);
            };
            line[x] = qRgb(channel(0), channel(2.1), channel(4.2));
        }
    }
    return image;
}

QImage desktopPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x3a, 0x6e, 0xa5));
    QPainter p(&image);
    QRandomGenerator rng(2);
    const int w = size.width(), h = size.height();
    p.fillRect(0, h - h / 20, w, h / 20, QColor(0x20, 0x22, 0x25));
    for (int i = 0; i < 4; ++i) {
        const QRect frame(int(rng.bounded(w * 2 / 3)), int(rng.bounded(h * 2 / 3)), w / 2, h / 2);
        p.fillRect(frame, QColor(0xf4, 0xf4, 0xf2));
        p.fillRect(frame.x(), frame.y(), frame.width(), 22, QColor(0x2f, 0x6f, 0xb3));
        p.setPen(Qt::black);
        for (int line = 0; line * 16 + 40 < frame.height(); ++line) {
            p.drawText(
                frame.x() + 8, frame.y() + 40 + line * 16,
                QStringLiteral("Line %1 of a document window, with some text in it").arg(line));
        }
    }
    return image;
}

QImage namedPicture(const QString &name, QSize size)
{
    if (name == QLatin1String("fractal"))
        return fractalPicture(size);
    if (name == QLatin1String("desktop"))
        return desktopPicture(size);
    return testPattern(size);
}
