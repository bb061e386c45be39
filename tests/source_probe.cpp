// Says which screen source Vistrel chooses on the display it is started on,
// and with a file name takes one shot there (through the desktop portal,
// whatever the choice, with "portal"):
//   source_probe [FILE [portal]]
#include "PortalSource.h"
#include "Shooter.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    Shooter shooter(argc > 2 && qstrcmp(argv[2], "portal") == 0 ? std::make_unique<PortalSource>()
                                                                : ScreenSource::forThisDisplay());
    std::printf("%s\n", qPrintable(shooter.source().name()));
    if (argc < 2)
        return 0;
    QString why;
    if (!shooter.shoot(QString::fromLocal8Bit(argv[1]), &why)) {
        std::printf("failed: %s\n", qPrintable(why));
        return 1;
    }
    return 0;
}
