#include "AtomicFile.h"
#include "BenchSupport.h"
#include "Deflaters.h"
#include "Measure.h"
#include "Modes.h"
#include "PngWriter.h"
#include "ProcessServices.h"
#include "Shooter.h"
#include "SourceChoice.h"
#include "TimedStep.h"
#include "X11Source.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sched.h>
#include <unistd.h>

namespace Bench {

namespace {

// Runs the calling thread, and the threads it starts, on its first usable
// core alone until the object goes: the encoder then works in one band.
class OneCore
{
public:
    OneCore()
    {
        sched_getaffinity(0, sizeof all, &all);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneCore() { sched_setaffinity(0, sizeof all, &all); }
    OneCore(const OneCore &) = delete;
    OneCore &operator=(const OneCore &) = delete;

private:
    cpu_set_t all;
};

// The first step of a new process (`vistrel_bench first WAIT_MS`), in ms; -1
// when it failed.
double firstStep(int waitMs)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("first"), QString::number(waitMs)});
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        return -1;
    bool ok = false;
    const double ms = child.readAllStandardOutput().split(' ').value(0).toDouble(&ok);
    return ok ? ms : -1;
}

// Another screenshot tool, Vistrel's own whole process, or a part of the
// floor of that process.
struct Peer
{
    enum Kind
    {
        Tool,
        WholeVistrel,
        Floor
    };
    QString name;
    QString program;
    QStringList args;
    Kind kind = Tool;
};

// The candidate for the floor's filter and deflate: the fastest filter and
// library on one thread (medians of three, warm) whose file is no larger
// than scrot's.
struct FloorPart
{
    QString name;
    std::function<Deflated(const Frame &)> part;
    qint64 bytes = 0;
};

// A shot by Vistrel's step, by its peers and by the floor of the step, in
// rounds of an order shuffled each time, and the rows that they make.
class Rounds
{
public:
    Rounds(const QString &content, int count, const QString &dataFile, const QString &vistrel);
    int run();

private:
    bool chooseFloor();
    bool takeTurn(const QString &tool);
    bool floorTurn();
    bool peerTurn(const QString &tool);
    int report();
    void stepRows(const QString &pixels);
    void wholeProcessRows();
    void floorRows();
    bool writeFigures(qint64 area);
    // A row of the table: the time of `key`, and what goes with it.
    void line(const QString &what, const QString &key, const QString &ratio = {},
              const QString &fileBytes = {}, const QString &byteRatio = {},
              const QString &same = {});
    double median(const QString &key) { return Measure::percentile(t[key], 50); }
    QString byteRatio(const QString &key)
    {
        return times(double(bytes[key]) / double(bytes[scrot]));
    }
    // Says `why` failed: false.
    bool failed() const;

    const QString content;
    const int count;
    const QString dataFile;
    QTemporaryDir work;
    const QString ours = work.filePath(QStringLiteral("vistrel.png"));
    const QString theirs = work.filePath(QStringLiteral("peer.png"));
    const QString root = qEnvironmentVariable("VISTREL_ROOT");
    const QString wholeVistrel = QStringLiteral("vistrel --shots 1 --interval 0");
    // What any whole command-line run costs besides its step: a Qt Core
    // program's start and exit, and the handset's alert player and notice
    // tool, which a run starts and waits for.
    const QString core = QStringLiteral("floor: start and exit of a Qt Core program");
    const QString alert = QStringLiteral("floor: the alert player's stand-in");
    const QString notice = QStringLiteral("floor: the notice tool's stand-in");
    const QList<Peer> peers;
    const QString snapshots = root + QStringLiteral("/ezxlocal/download/mystuff/snapshot");
    const int cores = coreCount();
    // The first step of a process: the only one of `vistrel --shots 1
    // --interval 0`, and the first of a run from the window, whose waits
    // are 5 s or more (1 s here).
    const QString firstAtOnce = QStringLiteral("first step of a process, no wait");
    const QString firstAfterWait = QStringLiteral("first step of a process, after a 1 s wait");
    const QString scrot = peers.first().name;
    qint64 scrotBytes = 0;

    std::unique_ptr<Shooter> shooter;
    std::unique_ptr<X11Source> floorSource;
    QMap<QString, QList<double>> t;
    QMap<QString, qint64> bytes;
    QString why;
    // The filtered rows of the floor, in memory faulted in beforehand.
    QByteArray rows;
    FloorPart floor;
    // What the floor writes: a file of this screen as the step writes it.
    QByteArray floorPng;
    // The cells that every row begins with, known at the end.
    QString size, n;
};

Rounds::Rounds(const QString &content, int count, const QString &dataFile, const QString &vistrel)
    : content(content), count(count), dataFile(dataFile),
      peers({{"scrot -o", "scrot", {"-o", theirs}},
             {"maim -u", "maim", {"-u", theirs}},
             {"import -window root", "import", {"-window", "root", theirs}},
             {wholeVistrel, vistrel, {"--shots", "1", "--interval", "0"}, Peer::WholeVistrel},
             {core,
              QCoreApplication::applicationDirPath() + QStringLiteral("/core_program"),
              {},
              Peer::Floor},
             {alert, root + QStringLiteral("/usr/SYSqtapp/phone/alertprocess"), {}, Peer::Floor},
             {notice, root + QStringLiteral("/bin/showQ"), {}, Peer::Floor}})
{
}

bool Rounds::failed() const
{
    std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(why));
    return false;
}

int Rounds::run()
{
    Measure::runMs(QStringLiteral("scrot"), {"-o", theirs});
    scrotBytes = QFileInfo(theirs).size();

    setUpRunHeap();
    // Made once, as a run makes it.
    shooter = std::make_unique<Shooter>(SourceChoice::forThisDisplay());
    shooter->prepare(coldSleepUs / 1000);
    floorSource = std::make_unique<X11Source>();
    floorSource->prepare();
    floorSource->warmUp();
    rows = PngWriter::filteredRows(floorSource->grab(&why));
    if (!chooseFloor()) {
        failed();
        return 1;
    }
    floorPng = Shooter(std::make_unique<X11Source>()).take(&why);
    if (floor.name.isEmpty())
        return std::fprintf(stderr, "vistrel_bench: no filter and library made a file no larger "
                                    "than scrot's\n"),
               1;
    for (int round = 0; round < count; ++round) {
        QStringList order{QStringLiteral("step"), QStringLiteral("floor"), firstAtOnce,
                          firstAfterWait};
        if (cores > 1)
            order << QStringLiteral("step on one core");
        for (const Peer &peer : peers)
            order << peer.name;
        std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
        for (const QString &tool : std::as_const(order)) {
            if (!takeTurn(tool))
                return 1;
        }
        QDir(snapshots).removeRecursively();
        QDir().mkpath(snapshots);
    }
    return report();
}

// The floor's candidates: each filter for all rows, and Vistrel's own
// choice, deflated by the two fastest libraries at level 1 (zlib, two to
// three times slower, is in the table of libraries only). False when the
// display gave no frame.
bool Rounds::chooseFloor()
{
    const QList<std::pair<QString, PngWriter::OneFilter>> filters = {
        {QStringLiteral("Vistrel's filters"), PngWriter::OneFilter::Chosen},
        {QStringLiteral("None"), PngWriter::OneFilter::None},
        {QStringLiteral("Sub"), PngWriter::OneFilter::Sub},
        {QStringLiteral("Up"), PngWriter::OneFilter::Up}};
    const QList<std::pair<QString, std::function<Deflated(const QByteArray &, int)>>> deflaters = {
        {QStringLiteral("ISA-L 1"), isalDeflate},
        {QStringLiteral("libdeflate 1"), libdeflateDeflate}};
    double fastest = 0;
    const Frame frame = floorSource->grab(&why);
    if (!frame.arrived(&why))
        return false;
    for (const auto &filter : filters) {
        for (const auto &deflater : deflaters) {
            const auto part = [this, only = filter.second,
                               deflate = deflater.second](const Frame &frame) {
                const double begin = Measure::nowMs();
                rows = PngWriter::filteredRows(frame, only, std::move(rows));
                const double filtered = Measure::nowMs() - begin;
                Deflated d = deflate(rows, 1);
                d.ms += filtered;
                // A PNG file of one IDAT chunk: the signature, the
                // chunks' 12-byte frames, IHDR's 13 bytes, the stream.
                d.bytes += 8 + 3 * 12 + 13;
                return d;
            };
            QList<double> t;
            qint64 fileBytes = 0;
            for (int run = 0; run < 3; ++run) {
                const Deflated d = part(frame);
                t << d.ms;
                fileBytes = d.bytes;
            }
            const double ms = Measure::percentile(t, 50);
            if (fileBytes <= scrotBytes && (floor.name.isEmpty() || ms < fastest)) {
                floor = {filter.first + QStringLiteral(" + ") + deflater.first, part, fileBytes};
                fastest = ms;
            }
        }
    }
    return true;
}

// One tool's turn in a round; false, said, when it failed.
bool Rounds::takeTurn(const QString &tool)
{
    if (tool == firstAtOnce || tool == firstAfterWait) {
        const double ms = firstStep(tool == firstAtOnce ? 0 : 1000);
        if (ms < 0) {
            std::fprintf(stderr, "vistrel_bench: a first step failed\n");
            return false;
        }
        t[tool] << ms;
        return true;
    }
    if (tool == QLatin1String("step on one core")) {
        const OneCore pinned;
        if (timedStep(*shooter, ours, tool, t, &why).isEmpty())
            return failed();
        return true;
    }
    if (tool == QLatin1String("floor"))
        return floorTurn();
    if (tool != QLatin1String("step"))
        return peerTurn(tool);
    const QByteArray png = timedStep(*shooter, ours, tool, t, &why);
    if (png.isEmpty())
        return failed();
    bytes[QStringLiteral("step")] = png.size();
    return true;
}

// The floor's parts, each as the step's: cold, a grab into a segment used
// before, the candidate, the same durable write.
bool Rounds::floorTurn()
{
    usleep(coldSleepUs);
    const double grabBegin = Measure::nowMs();
    const Frame frame = floorSource->grab(&why);
    if (!frame.arrived(&why))
        return failed();
    t[QStringLiteral("floor grab")] << Measure::nowMs() - grabBegin;
    t[QStringLiteral("floor filter and deflate")] << floor.part(frame).ms;
    const QString floorFile = work.filePath(QStringLiteral("floor.png"));
    QFile::remove(floorFile);
    const double writeBegin = Measure::nowMs();
    if (AtomicFile::create(floorFile, floorPng, true, &why) != AtomicFile::Created::Written)
        return failed();
    t[QStringLiteral("floor write")] << Measure::nowMs() - writeBegin;
    return true;
}

// A peer's whole process, or a part of the floor of Vistrel's.
bool Rounds::peerTurn(const QString &tool)
{
    const Peer &peer =
        *std::find_if(peers.begin(), peers.end(), [&](const Peer &p) { return p.name == tool; });
    QFile::remove(theirs);
    const double elapsed = Measure::runMs(peer.program, peer.args);
    if (elapsed < 0) {
        std::fprintf(stderr, "vistrel_bench: %s failed\n", qPrintable(tool));
        return false;
    }
    t[tool] << elapsed;
    if (peer.kind == Peer::Tool)
        bytes[tool] = QFileInfo(theirs).size();
    return true;
}

void Rounds::line(const QString &what, const QString &key, const QString &ratio,
                  const QString &fileBytes, const QString &byteRatio, const QString &same)
{
    row({size, content, n, what, ms(median(key)), ratio, fileBytes, byteRatio, same});
}

int Rounds::report()
{
    Measure::runMs(QStringLiteral("import"), {"-window", "root", theirs});
    const QString pixels = samePixels(ours, theirs) ? QStringLiteral("yes") : QStringLiteral("no");
    const Frame frame = floorSource->grab(&why);
    size = QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height());
    n = QString::number(cores);
    stepRows(pixels);
    wholeProcessRows();
    floorRows();
    return writeFigures(qint64(frame.width()) * frame.height()) ? 0 : 1;
}

// The step of a run, where its time went, and against the peers' processes.
void Rounds::stepRows(const QString &pixels)
{
    // Known once the source has grabbed.
    const QString grabName =
        shooter->source().name() == QLatin1String("x11")
            ? QStringLiteral("grab (X11, %1)")
                  .arg(static_cast<X11Source &>(shooter->source()).usesSharedMemory()
                           ? QStringLiteral("shared memory")
                           : QStringLiteral("socket"))
            : QStringLiteral("grab (%1)").arg(shooter->source().name());
    const QList<double> &step = t[QStringLiteral("step")];
    line(QStringLiteral("**Vistrel: step of a run** (cold)"), QStringLiteral("step"),
         ratios(step, t[scrot]) + QStringLiteral(" of scrot's"),
         QString::number(bytes[QStringLiteral("step")]), byteRatio(QStringLiteral("step")), pixels);
    line(QStringLiteral("of which: ") + grabName, QStringLiteral("grab"));
    line(QStringLiteral("of which: waiting for rows still coming in"), QStringLiteral("wait"));
    line(QStringLiteral("of which: row filters"), QStringLiteral("filters"));
    line(QStringLiteral("of which: deflate"), QStringLiteral("deflate"));
    line(QStringLiteral("of which: checksums, PNG chunks, threads"), QStringLiteral("rest"));
    line(QStringLiteral("of which: write, fsync, rename"), QStringLiteral("write"));
    if (cores > 1)
        line(QStringLiteral("Vistrel: step on one core (same rounds)"),
             QStringLiteral("step on one core"),
             ratios(step, t[QStringLiteral("step on one core")]) +
                 QStringLiteral(" is the step on %1 cores").arg(cores));
    for (const QString &first : {firstAtOnce, firstAfterWait})
        line(QStringLiteral("Vistrel: ") + first, first,
             ratios(t[first], step) + QStringLiteral(" of a later step"));
    for (const Peer &peer : peers) {
        if (peer.kind != Peer::Tool)
            continue;
        line(peer.name, peer.name, ratios(step, t[peer.name]), QString::number(bytes[peer.name]),
             byteRatio(peer.name));
    }
}

// Vistrel's whole process, and the least a whole run can take: the step as
// a running process takes it, plus what every run starts, round by round.
void Rounds::wholeProcessRows()
{
    const QList<double> &step = t[QStringLiteral("step")];
    line(QStringLiteral("**Vistrel: `%1`** (whole process)").arg(wholeVistrel), wholeVistrel,
         ratios(t[wholeVistrel], t[scrot]) + QStringLiteral(" of scrot's"));
    const QString wholeFloor = QStringLiteral("floor: Qt Core program + stand-ins + step");
    for (int round = 0; round < count; ++round)
        t[wholeFloor] << t[core].at(round) + t[alert].at(round) + t[notice].at(round) +
                             step.at(round);
    line(core, core);
    line(alert, alert);
    line(notice, notice);
    line(wholeFloor, wholeFloor, ratios(t[wholeFloor], t[scrot]) + QStringLiteral(" of scrot's"));
}

// The floor of a step: a grab, the fastest filter and deflate on one thread
// whose file is no larger than scrot's, shared out over the cores, and the
// write, round by round.
void Rounds::floorRows()
{
    const QString floorKey = QStringLiteral("floor");
    for (int round = 0; round < count; ++round)
        t[floorKey] << t[QStringLiteral("floor grab")].at(round) +
                           t[QStringLiteral("floor filter and deflate")].at(round) / cores +
                           t[QStringLiteral("floor write")].at(round);
    line(QStringLiteral("floor: grab alone"), QStringLiteral("floor grab"));
    line(QStringLiteral("floor: fastest filter and deflate on one thread, file no larger than "
                        "scrot's: %1")
             .arg(floor.name),
         QStringLiteral("floor filter and deflate"), {}, QString::number(floor.bytes),
         times(double(floor.bytes) / double(scrotBytes)));
    line(QStringLiteral("floor: write, fsync, rename"), QStringLiteral("floor write"));
    line(cores > 1
             ? QStringLiteral("**floor: grab + (filter and deflate) / %1 + write**").arg(cores)
             : QStringLiteral("**floor: grab + filter and deflate + write**"),
         floorKey, ratios(t[QStringLiteral("step")], t[floorKey]) + QStringLiteral(" is the step"));
}

// Figures for the picture: pixels, content, cores, tool, median time.
bool Rounds::writeFigures(qint64 area)
{
    QFile data(dataFile);
    if (!data.open(QIODevice::Append))
        return false;
    const auto figure = [&](const QString &tool, const QString &key) {
        data.write(QStringLiteral("%1 %2 %3 \"%4\" %5\n")
                       .arg(area)
                       .arg(content, n, tool)
                       .arg(median(key), 0, 'f', 2)
                       .toUtf8());
    };
    figure(QStringLiteral("Vistrel, step of a run"), QStringLiteral("step"));
    figure(QStringLiteral("Vistrel, whole process"), wholeVistrel);
    for (const Peer &peer : peers) {
        if (peer.kind == Peer::Tool)
            figure(peer.program, peer.name);
    }
    return true;
}

} // namespace

int rounds(const QString &content, int count, const QString &dataFile, const QString &vistrel)
{
    return Rounds(content, count, dataFile, vistrel).run();
}

} // namespace Bench
