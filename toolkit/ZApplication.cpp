// Maps to QApplication. Differences: it remembers a main widget (Qt 6 has
// none), the application type is accepted but plays no part, since Qt 6
// always runs as a client of the display, and on a phone it gives the
// application a style with controls a finger can hit.
#include "ZApplication.h"

#include "FingerStyle.h"
#include "ScreenForm.h"

ZApplication::ZApplication(int &argc, char **argv, Type) : QApplication(argc, argv)
{
    if (ScreenForm::phone())
        setStyle(new FingerStyle(style()->name()));
}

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
