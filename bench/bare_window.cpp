// The yardsticks for start-up time and memory: a bare Qt Widgets program
// that shows one 240x320 window; with the argument "text", the window shows
// one line of text, so that the program also loads its fonts.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(240, 320);
    if (argc > 1 && QByteArray(argv[1]) == "text")
        new QLabel(QStringLiteral("Vistrel"), &window); // owned by the window
    window.show();
    return app.exec();
}
