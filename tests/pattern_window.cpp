// Shows a picture over the whole X screen, every monitor of it, and says
// "ready" on standard output once a grab of the first monitor shows its part
// of it, pixel for pixel:
//   pattern_window [pattern|fractal|desktop|photo:FILE]   (pattern when not given)
// or writes the picture of a size to a PNG file, for a desktop's background:
//   pattern_window --save PICTURE WIDTHxHEIGHT FILE
#include "TestPattern.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

class PatternWindow : public QWidget
{
public:
    explicit PatternWindow(const QImage &picture)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint),
          picture(picture)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, picture); }

private:
    QImage picture;
};

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--save") == 0) {
        QGuiApplication app(argc, argv);
        const QStringList size = QString::fromLatin1(argv[3]).split(QLatin1Char('x'));
        const QImage picture = namedPicture(QString::fromLocal8Bit(argv[2]),
                                            QSize(size.value(0).toInt(), size.value(1).toInt()));
        return !picture.isNull() && picture.save(QString::fromLocal8Bit(argv[4]), "PNG") ? 0 : 1;
    }
    QApplication app(argc, argv);
    QScreen *screen = QGuiApplication::primaryScreen();
    const QImage picture =
        namedPicture(argc > 1 ? QString::fromLatin1(argv[1]) : QString(), screen->virtualSize());
    const QImage expected = picture.copy(screen->geometry());
    PatternWindow window(picture);
    window.setGeometry(screen->virtualGeometry());
    window.show();
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        const QImage shown = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        if (shown == expected) {
            check.stop();
            std::printf("ready\n");
            std::fflush(stdout);
        }
    });
    check.start(50);
    return app.exec();
}
