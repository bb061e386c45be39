// Says which screen source Vistrel chooses on the display it is started on,
// and with a file name takes one shot there (through the desktop portal,
// whatever the choice, with "portal"). With --no-window it chooses as a run
// from the command line does, without a GUI application:
//   source_probe [--no-window] [FILE [portal]]
#include "Shooter.h"
#include "SourceChoice.h"

#include <QGuiApplication>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    const bool noWindow = argc > 1 && qstrcmp(argv[1], "--no-window") == 0;
    if (noWindow) {
        --argc;
        ++argv;
    }
    const std::unique_ptr<QCoreApplication> app =
        noWindow ? std::make_unique<QCoreApplication>(argc, argv)
                 : std::make_unique<QGuiApplication>(argc, argv);
    Shooter shooter(argc > 2 && qstrcmp(argv[2], "portal") == 0
                        ? SourceChoice::make(SourceChoice::Kind::Portal)
                        : SourceChoice::forThisDisplay());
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
