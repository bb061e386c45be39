// Measures Vistrel against the usual screenshot tools on the X display it runs
// on, and prints rows of the table that scripts/bench assembles:
//   vistrel_bench step CONTENT WORKDIR      capture step, peers, floor
//   vistrel_bench startup VISTREL BARE      start-up time and idle memory
//   vistrel_bench memory RUNNER             peak memory after 1 and 15 shots
//   vistrel_bench timing RUNNER LOG         delays of the shots of a run
//   vistrel_bench grab [portal]             one grab of the display's source
#include "AtomicFile.h"
#include "Capture.h"
#include "Measure.h"
#include "PngWriter.h"
#include "PortalSource.h"
#include "X11Source.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <xcb/xcb.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int stepRuns = 21;
// Start-up depends most on the machine's load of the moment: more turns.
constexpr int startRuns = 41;
constexpr int peerRuns = 11;

void row(const QStringList &cells)
{
    std::printf("| %s |\n", qPrintable(cells.join(QStringLiteral(" | "))));
    std::fflush(stdout);
}

QString ms(double v)
{
    return v < 0 ? QStringLiteral("failed") : QString::number(v, 'f', 1) + QStringLiteral(" ms");
}

QString mib(double kib, int decimals = 1)
{
    return QString::number(kib / 1024, 'f', decimals) + QStringLiteral(" MiB");
}

QString ratio(double a, double b)
{
    return QString::number(a / b, 'f', 2) + QStringLiteral("x");
}

// A row of the capture table with one time and nothing to compare it with.
void timeRow(const QString &size, const QString &content, const QString &what, double v)
{
    row({size, content, what, ms(v), QString(), QString(), QString(), QString()});
}

// Whether two PNG files hold the same pixels, as ImageMagick's compare sees
// them: Qt's reader would apply the gamma chunk that import writes.
bool samePixels(const QString &a, const QString &b)
{
    QProcess compare;
    compare.start(QStringLiteral("compare"), {"-metric", "AE", a, b, "null:"});
    compare.waitForFinished(60000);
    return compare.exitCode() == 0 && compare.readAllStandardError().trimmed() == "0";
}

// zlib level 1, one thread, over the rows with the PNG "Up" filter applied:
// about the least any PNG writer must spend.
double zlibFloor(const QImage &frame)
{
    const int n = frame.width() * 3;
    QByteArray filtered(qsizetype(frame.height()) * (n + 1), '\0');
    QList<double> times;
    for (int run = 0; run < 5; ++run) {
        const double begin = Measure::nowMs();
        auto *out = reinterpret_cast<uchar *>(filtered.data());
        for (int y = 0; y < frame.height(); ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
            const auto *above =
                y ? reinterpret_cast<const QRgb *>(frame.constScanLine(y - 1)) : nullptr;
            uchar *line = out + qsizetype(y) * (n + 1);
            line[0] = 2;
            for (int x = 0; x < frame.width(); ++x) {
                const QRgb up = above ? above[x] : 0;
                line[1 + 3 * x] = uchar(qRed(row[x]) - qRed(up));
                line[2 + 3 * x] = uchar(qGreen(row[x]) - qGreen(up));
                line[3 + 3 * x] = uchar(qBlue(row[x]) - qBlue(up));
            }
        }
        uLongf size = compressBound(uLong(filtered.size()));
        QByteArray packed(qsizetype(size), Qt::Uninitialized);
        compress2(reinterpret_cast<Bytef *>(packed.data()), &size,
                  reinterpret_cast<const Bytef *>(filtered.constData()), uLong(filtered.size()), 1);
        times << Measure::nowMs() - begin;
    }
    return Measure::median(times);
}

int step(const QString &content, const QString &workdir)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QString size =
        QStringLiteral("%1x%2").arg(screen->size().width()).arg(screen->size().height());
    QList<double> times;
    const QString ours = workdir + QStringLiteral("/vistrel.png");
    for (int run = 0; run < stepRuns; ++run) {
        QFile::remove(ours);
        const double begin = Measure::nowMs();
        if (!captureScreen(ours))
            return 1;
        times << Measure::nowMs() - begin;
    }
    const double vistrel = Measure::median(times);
    const qint64 ourBytes = QFileInfo(ours).size();

    struct Peer
    {
        const char *name;
        QStringList args;
    };
    const QString theirs = workdir + QStringLiteral("/peer.png");
    const Peer peers[] = {{"scrot", {"-o", theirs}},
                          {"maim", {"-u", theirs}},
                          {"import", {"-window", "root", theirs}}};
    qint64 scrotBytes = 0;
    QList<QStringList> peerRows;
    for (const Peer &peer : peers) {
        QList<double> peerTimes;
        for (int run = 0; run < peerRuns; ++run) {
            QFile::remove(theirs);
            peerTimes << Measure::runMs(QString::fromLatin1(peer.name), peer.args);
        }
        const double median = Measure::median(peerTimes);
        const qint64 bytes = QFileInfo(theirs).size();
        if (!std::strcmp(peer.name, "scrot"))
            scrotBytes = bytes;
        peerRows << QStringList{size,
                                content,
                                QString::fromLatin1(peer.name),
                                ms(median),
                                ratio(vistrel, median),
                                QString::number(bytes),
                                QString(),
                                samePixels(ours, theirs) ? QStringLiteral("yes")
                                                         : QStringLiteral("no")};
    }
    for (QStringList &cells : peerRows)
        cells[6] = ratio(double(cells[5].toLongLong()), double(scrotBytes));
    row({size, content, QStringLiteral("**Vistrel capture step**"), ms(vistrel), QString(),
         QString::number(ourBytes), ratio(double(ourBytes), double(scrotBytes)), QString()});
    for (const QStringList &cells : std::as_const(peerRows))
        row(cells);

    QList<double> grabs, encodes, qtGrabs;
    QImage frame;
    X11Source source;
    QString why;
    for (int run = 0; run < stepRuns; ++run) {
        double begin = Measure::nowMs();
        frame = source.grab(&why);
        grabs << Measure::nowMs() - begin;
        begin = Measure::nowMs();
        const QByteArray png = PngWriter::encode(frame);
        encodes << Measure::nowMs() - begin;
        begin = Measure::nowMs();
        Q_UNUSED(screen->grabWindow(0).toImage().constBits());
        qtGrabs << Measure::nowMs() - begin;
    }
    timeRow(size, content,
            source.usesSharedMemory() ? QStringLiteral("of which: grab (X11, shared memory)")
                                      : QStringLiteral("of which: grab (X11, socket)"),
            Measure::median(grabs));
    timeRow(size, content, QStringLiteral("of which: encode"), Measure::median(encodes));
    timeRow(size, content, QStringLiteral("for comparison: Qt's grab of the screen"),
            Measure::median(qtGrabs));

    // What making each file durable costs: the same bytes written as a run
    // writes them, with and without flushing them to the disk first.
    const QByteArray png = PngWriter::encode(frame);
    QList<double> plain, durable;
    for (int run = 0; run < stepRuns; ++run) {
        for (bool flush : {false, true}) {
            const QString file = workdir + QStringLiteral("/durable.png");
            QFile::remove(file);
            const double begin = Measure::nowMs();
            AtomicFile::create(file, png, flush);
            (flush ? durable : plain) << Measure::nowMs() - begin;
        }
    }
    timeRow(size, content, QStringLiteral("of which: write"), Measure::median(plain));
    timeRow(size, content, QStringLiteral("of which: fsync before the name"),
            Measure::median(durable) - Measure::median(plain));
    frame = frame.convertToFormat(QImage::Format_RGB32);
    QList<double> copies;
    for (int run = 0; run < stepRuns; ++run) {
        const double begin = Measure::nowMs();
        QImage copy = frame.copy();
        copies << Measure::nowMs() - begin;
        Q_UNUSED(copy.constBits());
    }
    timeRow(size, content, QStringLiteral("floor: copy of the frame"), Measure::median(copies));
    timeRow(size, content, QStringLiteral("floor: zlib level 1, one thread"), zlibFloor(frame));
    return 0;
}

// Time from the start of a program to the mapping of its window, and its
// peak memory once it has sat idle for half a second.
bool startOnce(xcb_connection_t *x, const QStringList &command, double *startMs, long *kib)
{
    const double begin = Measure::nowMs();
    const pid_t pid = Measure::start(command.first(), command.mid(1));
    bool mapped = false;
    pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
    while (!mapped && poll(&fd, 1, 10000) > 0) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(x)) {
            mapped = mapped || (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            std::free(event);
        }
    }
    *startMs = Measure::nowMs() - begin;
    usleep(500 * 1000);
    *kib = Measure::peakKiB(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return mapped;
}

int startup(const QString &vistrel, const QString &bare)
{
    xcb_connection_t *x = xcb_connect(nullptr, nullptr);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);
    // The programs take turns, so that a change in the machine's load during
    // the measurement affects all of them alike.
    const QStringList programs[3] = {{vistrel}, {bare}, {bare, "text"}};
    QList<double> times[3], memory[3];
    for (int run = 0; run < startRuns; ++run) {
        for (int p = 0; p < 3; ++p) {
            double t = 0;
            long kib = 0;
            if (!startOnce(x, programs[p], &t, &kib))
                return std::fprintf(stderr, "%s showed no window\n",
                                    qPrintable(programs[p].first())),
                       1;
            times[p] << t;
            memory[p] << double(kib);
        }
    }
    double results[3][2] = {};
    for (int p = 0; p < 3; ++p) {
        results[p][0] = Measure::median(times[p]);
        results[p][1] = Measure::median(memory[p]);
    }
    xcb_disconnect(x);
    row({QStringLiteral("start-up to window shown"), ms(results[0][0]), ms(results[1][0]),
         ratio(results[0][0], results[1][0]), ms(results[2][0]),
         ratio(results[0][0], results[2][0])});
    row({QStringLiteral("peak memory, idle"), mib(results[0][1]), mib(results[1][1]),
         ratio(results[0][1], results[1][1]), mib(results[2][1]),
         ratio(results[0][1], results[2][1])});
    return 0;
}

long runPeakKiB(const QString &runner, const QStringList &args)
{
    const pid_t pid = Measure::start(runner, args);
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return -1;
    return usage.ru_maxrss;
}

int memory(const QString &runner)
{
    const long one = runPeakKiB(runner, {"0", "1", "0", "0"});
    const long fifteen = runPeakKiB(runner, {"0", "15", "0", "0"});
    row({QStringLiteral("peak memory, run of 1 shot"), mib(one)});
    row({QStringLiteral("peak memory, run of 15 shots"), mib(fifteen)});
    row({QStringLiteral("growth from 1 to 15 shots"), mib(double(fifteen - one), 2)});
    return 0;
}

// The alert stand-in logs the moments it starts and ends. From the end of
// one shot's alert to the start of the next one's lie the wait and the
// capture step; what is left after both is the timing error.
int timing(const QString &runner, const QString &log)
{
    QList<double> steps;
    const QString probe = QDir::tempPath() + QStringLiteral("/vistrel-bench-step.png");
    for (int run = 0; run < 5; ++run) {
        const double begin = Measure::nowMs();
        captureScreen(probe);
        steps << Measure::nowMs() - begin;
    }
    QFile::remove(probe);
    const double stepMs = Measure::median(steps);
    QFile::remove(log);
    if (Measure::runMs(runner, {"5", "5", "0", "0"}) < 0)
        return std::fprintf(stderr, "the timed run failed\n"), 1;
    QFile file(log);
    file.open(QIODevice::ReadOnly);
    QList<QPair<double, double>> alerts;
    for (const QByteArray &line : file.readAll().trimmed().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        alerts << qMakePair(f.value(0).toDouble() / 1e6, f.value(1).toDouble() / 1e6);
    }
    for (qsizetype k = 1; k < alerts.size(); ++k) {
        const double gap = alerts[k].first - alerts[k - 1].second;
        row({QStringLiteral("shot %1: wait + step - 5 s").arg(k + 1), ms(gap - 5000),
             QStringLiteral("error after the step: ") + ms(gap - 5000 - stepMs)});
    }
    return 0;
}

// The time of one grab from the source that a run on this display uses (or
// from the desktop portal), whatever the display: X11, Wayland or XWayland.
int grab(bool portal)
{
    const std::unique_ptr<ScreenSource> source =
        portal ? std::make_unique<PortalSource>() : ScreenSource::forThisDisplay();
    QList<double> times;
    QImage frame;
    QString why;
    for (int run = 0; run < stepRuns; ++run) {
        const double begin = Measure::nowMs();
        frame = source->grab(&why);
        times << Measure::nowMs() - begin;
        if (frame.isNull()) {
            std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(why));
            return 1;
        }
    }
    row({QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height()), source->name(),
         ms(Measure::median(times))});
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("step") && args.size() == 4)
        return step(args[2], args[3]);
    if (mode == QLatin1String("startup") && args.size() == 4)
        return startup(args[2], args[3]);
    if (mode == QLatin1String("memory") && args.size() == 3)
        return memory(args[2]);
    if (mode == QLatin1String("timing") && args.size() == 4)
        return timing(args[2], args[3]);
    if (mode == QLatin1String("grab") && args.size() <= 3)
        return grab(args.value(2) == QLatin1String("portal"));
    std::fprintf(stderr, "usage: see the top of bench/vistrel_bench.cpp\n");
    return 2;
}
