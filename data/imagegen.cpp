// Draws the program's pictures: imagegen FOLDER writes them into FOLDER/img
// (the program's own), FOLDER/res (the toolkit's) and FOLDER/icons (the
// desktop icon).
// They are drawn here rather than kept as binary files, so that their source
// is this code.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

const QColor ink(0x1d, 0x4f, 0x86);
const QColor sky(0x2f, 0x6f, 0xb3);
const QColor paper(0xfb, 0xfc, 0xfd);
const QColor alert(0xd2, 0x3f, 0x31);

QImage draw(int size, const std::function<void(QPainter &, qreal)> &paint)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, size / 24.0);
    return image;
}

// A camera with a stopwatch hand on its lens: the program's own icon.
void camera(QPainter &p, qreal u)
{
    p.scale(u, u);
    p.setPen(QPen(ink, 1.2));
    p.setBrush(sky);
    p.drawRoundedRect(QRectF(2, 6, 20, 14), 3, 3);
    p.drawRect(QRectF(8, 3.5, 8, 3));
    p.setBrush(paper);
    p.drawEllipse(QPointF(12, 13), 5, 5);
    p.setPen(QPen(alert, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12, 13), QPointF(12, 9.5));
    p.drawLine(QPointF(12, 13), QPointF(14.5, 14.5));
    p.setPen(Qt::NoPen);
    p.setBrush(paper);
    p.drawEllipse(QPointF(18.5, 9), 1.2, 1.2);
}

// A frame with corner marks: start a capture run.
void scanner(QPainter &p, qreal u)
{
    p.scale(u, u);
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRoundedRect(QRectF(6, 7, 12, 10), 2, 2);
    p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF corners[4][3] = {{{2, 7}, {2, 2}, {7, 2}},
                                   {{17, 2}, {22, 2}, {22, 7}},
                                   {{22, 17}, {22, 22}, {17, 22}},
                                   {{7, 22}, {2, 22}, {2, 17}}};
    for (const auto &c : corners)
        p.drawPolyline(c, 3);
}

// A globe: the language choice.
void globe(QPainter &p, qreal u)
{
    p.scale(u, u);
    p.setPen(QPen(ink, 1.6));
    p.setBrush(paper);
    p.drawEllipse(QPointF(12, 12), 10, 10);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 4.5, 10);
    p.drawLine(QPointF(12, 2), QPointF(12, 22));
    p.drawLine(QPointF(2, 12), QPointF(22, 12));
    QPainterPath latitudes;
    latitudes.moveTo(4, 7);
    latitudes.quadTo(12, 9.5, 20, 7);
    latitudes.moveTo(4, 17);
    latitudes.quadTo(12, 14.5, 20, 17);
    p.drawPath(latitudes);
}

// A door with an arrow leaving it: quit.
void door(QPainter &p, qreal u)
{
    p.scale(u, u);
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(paper);
    p.drawRect(QRectF(3, 2, 11, 20));
    p.setPen(QPen(alert, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(9, 12), QPointF(21, 12));
    const QPointF head[3] = {{17, 8}, {21, 12}, {17, 16}};
    p.drawPolyline(head, 3);
}

// A folder with a tab: the handset's folder icon.
void folder(QPainter &p, qreal u)
{
    p.scale(u, u);
    p.setPen(QPen(QColor(0x8a, 0x5a, 0x00), 1.5));
    p.setBrush(QColor(0xf2, 0xb8, 0x2e));
    const QPointF outline[] = {{1, 5}, {9, 5}, {11, 8}, {23, 8}, {23, 21}, {1, 21}};
    p.drawPolygon(outline, 6);
    p.setBrush(QColor(0xfb, 0xd3, 0x6b));
    p.drawRect(QRectF(1, 10, 22, 11));
}

// A page with a folded corner: the handset's file icon.
void page(QPainter &p, qreal u)
{
    p.scale(u, u);
    p.setPen(QPen(ink, 1.5));
    p.setBrush(paper);
    const QPointF outline[] = {{4, 1}, {15, 1}, {21, 7}, {21, 23}, {4, 23}};
    p.drawPolygon(outline, 5);
    p.drawPolyline(QPolygonF({{15, 1}, {15, 7}, {21, 7}}));
    p.setPen(QPen(sky, 1.5));
    for (int y = 11; y <= 19; y += 4)
        p.drawLine(QPointF(7, y), QPointF(18, y));
}

// A question mark in a blue disc: the message dialog's picture.
void question(QPainter &p, qreal u)
{
    p.scale(u, u);
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawEllipse(QPointF(12, 12), 11, 11);
    p.setPen(QPen(paper, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath hook;
    hook.moveTo(8, 9);
    hook.cubicTo(8, 4, 16, 4, 16, 9);
    hook.cubicTo(16, 12, 12, 12, 12, 15);
    p.drawPath(hook);
    p.drawPoint(QPointF(12, 19));
}

// GIF files: handset icons have that format. The pixels are written as
// uncompressed LZW codes (a clear code often enough that the codes stay nine
// bits wide), which any GIF reader decodes; colour 0 is transparent.
QByteArray gif(const QImage &argb)
{
    const QImage image = argb.convertToFormat(QImage::Format_ARGB32);
    QList<QRgb> palette{0};
    QByteArray pixels;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (qAlpha(c) < 128) {
                pixels += char(0);
                continue;
            }
            // Few enough colours for a 256-entry table: 3-3-2 bits an entry.
            const QRgb opaque = qRgb(qRed(c) & 0xe0, qGreen(c) & 0xe0, qBlue(c) & 0xc0);
            qsizetype index = palette.indexOf(opaque);
            if (index < 0) {
                index = palette.size();
                palette.append(opaque);
            }
            pixels += char(index);
        }
    }
    QByteArray out("GIF89a");
    const auto u16 = [&out](int v) {
        out += char(v & 0xff);
        out += char((v >> 8) & 0xff);
    };
    u16(image.width());
    u16(image.height());
    out += char(0xf7); // a global table of 256 colours
    out += char(0);
    out += char(0);
    for (int i = 0; i < 256; ++i) {
        const QRgb c = palette.value(i);
        out += char(qRed(c));
        out += char(qGreen(c));
        out += char(qBlue(c));
    }
    out += QByteArray("\x21\xf9\x04\x01\x00\x00\x00\x00", 8); // colour 0 transparent
    out += char(0x2c);
    u16(0);
    u16(0);
    u16(image.width());
    u16(image.height());
    out += char(0);
    out += char(8); // LZW minimum code size

    QByteArray codes;
    quint32 bits = 0;
    int pending = 0;
    const auto put = [&](int code) {
        bits |= quint32(code) << pending;
        pending += 9;
        while (pending >= 8) {
            codes += char(bits & 0xff);
            bits >>= 8;
            pending -= 8;
        }
    };
    const int clear = 256, end = 257;
    int sinceClear = 0;
    put(clear);
    for (char pixel : std::as_const(pixels)) {
        if (sinceClear == 200) {
            put(clear);
            sinceClear = 0;
        }
        put(uchar(pixel));
        ++sinceClear;
    }
    put(end);
    if (pending > 0)
        codes += char(bits & 0xff);
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        out += char(block.size());
        out += block;
    }
    out += char(0);
    out += char(0x3b);
    return out;
}

bool save(const QImage &image, const QString &path)
{
    bool ok = false;
    if (path.endsWith(QLatin1String(".gif"))) {
        QFile file(path);
        ok = file.open(QIODevice::WriteOnly) && file.write(gif(image)) > 0;
    } else {
        ok = image.save(path, "PNG");
    }
    if (!ok)
        std::fprintf(stderr, "imagegen: cannot write %s\n", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: imagegen FOLDER\n");
        return 2;
    }
    const QDir img(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/img"));
    const QDir res(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/res"));
    QDir().mkpath(img.path());
    QDir().mkpath(res.path());
    bool ok = save(draw(48, camera), img.filePath(QStringLiteral("icon.png")));
    ok = save(draw(20, scanner), img.filePath(QStringLiteral("scanner.png"))) && ok;
    ok = save(draw(20, globe), img.filePath(QStringLiteral("lang.png"))) && ok;
    ok = save(draw(20, door), img.filePath(QStringLiteral("exit.png"))) && ok;
    ok = save(draw(16, folder), res.filePath(QStringLiteral("FMMS_Personal_Folder_S.gif"))) && ok;
    ok = save(draw(16, page), res.filePath(QStringLiteral("FMMS_Personal_File_S.gif"))) && ok;
    ok = save(draw(32, question), res.filePath(QStringLiteral("Dialog_Question_Mark.gif"))) && ok;
    // The desktop icon, for the hicolor theme.
    const QDir icons(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/icons"));
    QDir().mkpath(icons.path());
    for (int size : {48, 128})
        ok = save(draw(size, camera), icons.filePath(QStringLiteral("%1.png").arg(size))) && ok;
    return ok ? 0 : 1;
}
