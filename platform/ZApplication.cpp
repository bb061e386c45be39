// Maps to QApplication. Differences: it remembers a main widget (Qt 6 has
// none), and the application type is accepted but plays no part, since Qt 6
// always runs as a client of the display.
#include "ZApplication.h"

ZApplication::ZApplication(int &argc, char **argv, Type) : QApplication(argc, argv) {}

void ZApplication::setMainWidget(QWidget *widget)
{
    main = widget;
}

QWidget *ZApplication::mainWidget() const
{
    return main;
}

ZApplication *ZApplication::instance()
{
    return qobject_cast<ZApplication *>(QCoreApplication::instance());
}
