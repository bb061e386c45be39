#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>

// The handset application object. Qt 6 dropped the notion of a main widget and
// the application type; the handset toolkit still has both.
class ZApplication : public QApplication
{
    Q_OBJECT
public:
    enum Type
    {
        Tty = 0,
        GuiClient = 1,
        GuiServer = 2
    };

    ZApplication(int &argc, char **argv, Type type = GuiClient);

    void setMainWidget(QWidget *widget);
    QWidget *mainWidget() const;

    static ZApplication *instance();

private:
    QPointer<QWidget> main;
};
