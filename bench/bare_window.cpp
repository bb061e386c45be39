// The yardstick for start-up time and memory: a bare Qt Widgets program that
// shows one 240x320 window.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(240, 320);
    window.show();
    return app.exec();
}
