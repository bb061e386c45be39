// Draws the program's pictures: imagegen FOLDER writes them into FOLDER.
// They are drawn here rather than kept as binary files, so that their source
// is this code.
#include <QDir>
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

bool save(const QImage &image, const QString &path)
{
    if (image.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "imagegen: cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: imagegen FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    bool ok = save(draw(48, camera), out.filePath(QStringLiteral("icon.png")));
    ok = save(draw(20, scanner), out.filePath(QStringLiteral("scanner.png"))) && ok;
    ok = save(draw(20, globe), out.filePath(QStringLiteral("lang.png"))) && ok;
    ok = save(draw(20, door), out.filePath(QStringLiteral("exit.png"))) && ok;
    return ok ? 0 : 1;
}
