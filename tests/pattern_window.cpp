// Shows the test pattern over the whole X screen and says "ready" on standard
// output once a grab of the screen shows it, pixel for pixel.
#include "TestPattern.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>

class PatternWindow : public QWidget
{
public:
    PatternWindow() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {}

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, testPattern(size())); }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QScreen *screen = QGuiApplication::primaryScreen();
    PatternWindow window;
    window.setGeometry(screen->geometry());
    window.show();
    const QImage expected = testPattern(screen->size());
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
