// Measures Vistrel against the usual screenshot tools on the X display it runs
// on, and prints rows of the table that scripts/bench assembles:
//   vistrel_bench rounds CONTENT ROUNDS DATA VISTREL   a shot, Vistrel and peers
//   vistrel_bench encoders CONTENT                     deflate libraries and levels
//   vistrel_bench formats CONTENT                      PNG, JPEG, WebP; --skip-unchanged
//   vistrel_bench startup VISTREL BARE ROUNDS          start-up and idle memory
//   vistrel_bench memory VISTREL                       peak memory, 1 and 15 shots
//   vistrel_bench timing VISTREL LOG                   when the files of a run land
//   vistrel_bench waits                                how late a run's wait ends
//   vistrel_bench grab [portal]                        one grab of the display's source
//   vistrel_bench steps COUNT PAUSE_MS [changed]       where the time of a step goes
//   vistrel_bench first WAIT_MS                        the first step of a process
//   vistrel_bench parts CONTENT ROUNDS                 a region and a monitor, and the whole
//   vistrel_bench wayland CONTENT OUTPUTS ROUNDS       screen copy against grim
//   vistrel_bench portal CONTENT OUTPUTS ROUNDS        on the portal, against its round trip
// The tools take turns in an order shuffled each round, so that a change in
// the machine's load touches them alike; each ratio is the median of the
// ratios of the rounds, with their 25th and 75th percentiles.
#include "Modes.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    // A first step is taken as a run takes it, without a GUI application;
    // so are the steps on Wayland, whatever display Qt would choose.
    if (argc == 3 && std::strcmp(argv[1], "first") == 0) {
        QCoreApplication app(argc, argv);
        return Bench::first(QString::fromLatin1(argv[2]).toInt());
    }
    // A part is taken as a run takes it, on X11 or Wayland.
    if (argc == 4 && std::strcmp(argv[1], "parts") == 0) {
        QCoreApplication app(argc, argv);
        return Bench::parts(QString::fromLocal8Bit(argv[2]), QString::fromLatin1(argv[3]).toInt());
    }
    if (argc == 5 &&
        (std::strcmp(argv[1], "wayland") == 0 || std::strcmp(argv[1], "portal") == 0)) {
        QCoreApplication app(argc, argv);
        return Bench::waylandRounds(
            QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
            QString::fromLatin1(argv[4]).toInt(), std::strcmp(argv[1], "portal") == 0);
    }
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("rounds") && args.size() == 6)
        return Bench::rounds(args[2], args[3].toInt(), args[4], args[5]);
    if (mode == QLatin1String("encoders") && args.size() == 3)
        return Bench::encoders(args[2]);
    if (mode == QLatin1String("formats") && args.size() == 3)
        return Bench::formats(args[2]);
    if (mode == QLatin1String("startup") && args.size() == 5)
        return Bench::startup(args[2], args[3], args[4].toInt());
    if (mode == QLatin1String("memory") && args.size() == 3)
        return Bench::memory(args[2]);
    if (mode == QLatin1String("timing") && args.size() == 4)
        return Bench::timing(args[2], args[3]);
    if (mode == QLatin1String("waits") && args.size() == 2)
        return Bench::waits();
    if (mode == QLatin1String("grab") && args.size() <= 3)
        return Bench::grab(args.value(2) == QLatin1String("portal"));
    if (mode == QLatin1String("steps") && (args.size() == 4 || args.size() == 5))
        return Bench::steps(args[2].toInt(), args[3].toInt(),
                            args.value(4) == QLatin1String("changed"));
    std::fprintf(stderr, "usage: see the top of bench/vistrel_bench.cpp\n");
    return 2;
}
