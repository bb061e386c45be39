/*
 * Draws the pictures that tests put on a screen and compare with grabs: a plain arithmetic
 * pattern, a noisy fractal, an imitation of a desktop, and a cropped photograph. namedPicture()
 * picks one by its name. Nothing depends on the time or on a changing seed, so the same size gives
 * the same picture again on one machine; the desktop also depends on installed fonts and text
 * files, and the photograph on its file.
 */
#include "TestPattern.h"

#include <QFile>
#include <QPainter>
#include <QRandomGenerator>

#include <cmath>

QImage testPattern(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Neighbouring pixels differ, so a shift by a single pixel shows. At x 10, y 100: red is
        // 170, green 300 & 255 = 44, and blue 110 * 5 & 255 = 38.
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb((x * 7 + y) & 255, (y * 3) & 255, ((x ^ y) * 5) & 255);
    }
    return image;
}

QImage fractalPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // The fixed seed repeats the same grain each time. One number is drawn per pixel, row by row,
    // so a different loop order would change the picture.
    QRandomGenerator rng(1);
    // The width spans 3 units, from -2.2 to 0.8. The same scale serves both axes, which keeps the
    // shape undistorted, and the height is centred on 0.
    const double scale = 3.0 / size.width();
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const double cr = -2.2 + x * scale, ci = (y - size.height() / 2.0) * scale;
            double zr = 0, zi = 0;
            int n = 0;
            while (n < 200 && zr * zr + zi * zi < 16) {
                // `t` holds the new real part back, because the next line still needs the old one.
                const double t = zr * zr - zi * zi + cr;
                zi = 2 * zr * zi + ci;
                zr = t;
                ++n;
            }
            // Turns the whole step count into a smooth value, so colours flow without bands: n =
            // 10 with a squared length of 16 gives about 8.65. The added 1.0001 and 1 keep both
            // logarithms defined when z is 0.
            const double v = n + 1 - std::log2(std::log2(zr * zr + zi * zi + 1.0001) + 1);
            // The grain runs from -4 to 4 and is the same for the three channels, so it mostly
            // changes brightness. The clamp below catches sums such as 255 + 4.
            const int grain = int(rng.bounded(9)) - 4;
            const auto channel = [&](double phase) {
                return qBound(0, int(127.5 + 127.5 * std::sin(v * 0.3 + phase)) + grain, 255);
            };
            line[x] = qRgb(channel(0), channel(2.1), channel(4.2));
        }
    }
    return image;
}

namespace {

// Lines of a text file that every build machine has, or `fallback` repeated.
QStringList textLines(const QString &path, const QString &fallback)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // As many lines as the editor window skips in a long file; with only 200 it starts from the
    // first.
    return QStringList(200, fallback);
}

// A window of the desktop: a shadow, a title bar and the body's colour.
QRect drawWindow(QPainter &p, const QRect &frame, const QString &title, const QColor &body,
                 int unit)
{
    // Returns the area below the title bar for the caller to fill. The title uses whatever font
    // the painter has, and the painter comes back with antialiasing on and no pen, so callers must
    // set a pen before drawing text.
    p.fillRect(frame.translated(unit / 2, unit / 2), QColor(0, 0, 0, 90));
    QLinearGradient bar(frame.topLeft(), frame.topLeft() + QPoint(0, 2 * unit));
    bar.setColorAt(0, QColor(0x4a, 0x4d, 0x52));
    bar.setColorAt(1, QColor(0x2c, 0x2e, 0x31));
    p.fillRect(frame.x(), frame.y(), frame.width(), 2 * unit, bar);
    p.setPen(QColor(0xe8, 0xe8, 0xe8));
    p.drawText(QRect(frame.x(), frame.y(), frame.width(), 2 * unit), Qt::AlignCenter, title);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor::fromHsv(i * 40, 160, 230));
        p.setPen(Qt::NoPen);
        // With a unit of 10 the three circles are centred 12, 26 and 40 pixels from the right
        // edge, each 9 wide.
        p.drawEllipse(QPointF(frame.right() - unit * (1.2 + 1.4 * i), frame.y() + unit),
                      unit * 0.45, unit * 0.45);
    }
    const QRect inside(frame.x(), frame.y() + 2 * unit, frame.width(), frame.height() - 2 * unit);
    p.fillRect(inside, body);
    return inside;
}

} // namespace

QImage desktopPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    const int w = size.width(), h = size.height();
    // Text as on a screen of this size: larger on a high-density one.
    const int unit = qMax(8, h / 80);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0, QColor(0x1d, 0x4e, 0x6f));
    sky.setColorAt(1, QColor(0x5b, 0x2a, 0x5e));
    p.fillRect(image.rect(), sky);
    QFont sans(QStringLiteral("DejaVu Sans"));
    sans.setPixelSize(unit);
    p.setFont(sans);
    p.fillRect(0, 0, w, 2 * unit, QColor(0x18, 0x18, 0x1a));
    p.setPen(Qt::white);
    p.drawText(QRect(unit, 0, w, 2 * unit), Qt::AlignVCenter,
               QStringLiteral("Activities   Files   Terminal"));
    p.drawText(QRect(0, 0, w - unit, 2 * unit), Qt::AlignVCenter | Qt::AlignRight,
               QStringLiteral("Mon 21 Dec 09:41"));

    // An editor with C source, coloured as editors colour it.
    const QRect code =
        drawWindow(p, QRect(w / 40, 3 * unit, w * 6 / 10, h - 5 * unit),
                   QStringLiteral("zlib.h — Editor"), QColor(0x1e, 0x1f, 0x22), unit);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(unit);
    p.setFont(mono);
    const QStringList source = textLines(QStringLiteral("/usr/include/zlib.h"),
                                         QStringLiteral("int deflate(z_streamp strm, int flush);"));
    const int lineHeight = unit * 5 / 4;
    const int digits = QFontMetrics(mono).horizontalAdvance(QStringLiteral("0000 "));
    // Stops when the next baseline would leave the window or the text runs out.
    for (int line = 0; (line + 1) * lineHeight < code.height() && line < source.size(); ++line) {
        // Starts 200 lines into the file. A row beyond its end takes the line of its own index
        // instead: with 250 lines, row 49 shows index 249 and row 50 shows index 50.
        const QString text = source.at(line + 200 < source.size() ? line + 200 : line);
        const QString trimmed = text.trimmed();
        // The colour goes by how the trimmed line begins: directives, comments, everything else.
        const QColor colour =
            trimmed.startsWith(QLatin1Char('#')) ? QColor(0xc5, 0x86, 0xc0)
            : trimmed.startsWith(QLatin1Char('*')) || trimmed.startsWith(QLatin1String("/*"))
                ? QColor(0x6a, 0x99, 0x55)
                : QColor(0xd4, 0xd4, 0xd4);
        const int y = code.y() + (line + 1) * lineHeight;
        p.setPen(QColor(0x85, 0x85, 0x85));
        p.drawText(code.x() + unit / 2, y, QStringLiteral("%1").arg(line + 201, 4));
        p.setPen(colour);
        p.drawText(code.x() + unit / 2 + digits, y, text);
    }

    // A document with prose, over the editor's right edge.
    const QRect page =
        drawWindow(p, QRect(w * 45 / 100, 6 * unit, w * 52 / 100, h * 7 / 10),
                   QStringLiteral("GPL-3 — Document Viewer"), QColor(0xfb, 0xfa, 0xf7), unit);
    QFont serif(QStringLiteral("DejaVu Serif"));
    serif.setPixelSize(unit * 11 / 10);
    p.setFont(serif);
    p.setPen(QColor(0x22, 0x22, 0x22));
    // Joined into one paragraph with single spaces, so that only the word wrap decides where lines
    // break.
    const QString prose =
        textLines(
            QStringLiteral("/usr/share/common-licenses/GPL-3"),
            QStringLiteral("The licenses for most software and other practical works are "
                           "designed to take away your freedom to share and change the works."))
            .join(QLatin1Char(' '))
            .simplified();
    // The 4 units left free at the bottom make room for the buttons, which start 3 units above the
    // edge.
    p.drawText(page.adjusted(2 * unit, unit, -2 * unit, -4 * unit), Qt::TextWordWrap, prose);
    p.setFont(sans);
    for (int i = 0; i < 2; ++i) {
        // The first button is the right one; the second lies 8 units further left, which leaves a
        // gap of 1 unit between them.
        const QRectF button(page.right() - unit * (9 + 8 * i), page.bottom() - 3 * unit, 7 * unit,
                            2 * unit);
        p.setPen(QColor(0x9a, 0x9a, 0x9a));
        p.setBrush(i ? QColor(0xee, 0xee, 0xee) : QColor(0x35, 0x84, 0xe4));
        p.drawRoundedRect(button, unit / 3.0, unit / 3.0);
        p.setPen(i ? Qt::black : Qt::white);
        p.drawText(button, Qt::AlignCenter, i ? QStringLiteral("Cancel") : QStringLiteral("Print"));
    }
    return image;
}

// A photograph from a file, scaled and cropped to fill `size`.
QImage photoPicture(const QString &path, QSize size)
{
    // Scales until both sides cover `size`, then cuts evenly from the middle: 4000x3000 for
    // 1920x1080 becomes 1920x1440 and loses 180 rows at the top and at the bottom. A file that
    // cannot be read gives a null image.
    const QImage photo =
        QImage(path).scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    if (photo.isNull())
        return {};
    return photo
        .copy(QRect(
            QPoint((photo.width() - size.width()) / 2, (photo.height() - size.height()) / 2), size))
        .convertToFormat(QImage::Format_RGB32);
}

QImage namedPicture(const QString &name, QSize size)
{
    if (name == QLatin1String("fractal"))
        return fractalPicture(size);
    if (name == QLatin1String("desktop"))
        return desktopPicture(size);
    if (name.startsWith(QLatin1String("photo:")))
        return photoPicture(name.mid(6), size);
    // An unknown name ends up here too, not only "pattern".
    return testPattern(size);
}
