#include "AtomicFile.h"
#include "BenchSupport.h"
#include "ChangingWindow.h"
#include "Deflaters.h"
#include "KeptPicture.h"
#include "Landings.h"
#include "Measure.h"
#include "Modes.h"
#include "OneCore.h"
#include "PngWriter.h"
#include "ProcessServices.h"
#include "Shooter.h"
#include "SourceChoice.h"
#include "TimedStep.h"
#include "Wait.h"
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
#include <optional>
#include <unistd.h>

namespace Bench {

namespace {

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
    QByteArray changedStep(const QString &tool);
    bool prepareSeries();
    bool seriesTurn(const QString &tool);
    bool seriesFloorTurn(const QString &tool);
    bool landingTurn(const QString &tool);
    bool latenessTurn(const QString &tool);
    bool peerTurn(const QString &tool);
    int report();
    void stepRows(const QString &pixels);
    void wholeProcessRows();
    void floorRows();
    void seriesRows();
    void landingRows();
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

    // A series: a step where nothing on the screen changed since the last,
    // one where a window did, and the still screen with --skip-unchanged,
    // each shooter with a last picture of its own; and their floors.
    const QString still = QStringLiteral("still step");
    const QString windowStep = QStringLiteral("window step");
    const QString skipping = QStringLiteral("still step, --skip-unchanged");
    const QString stillFloor = QStringLiteral("still floor");
    const QString windowFloor = QStringLiteral("window floor");
    std::unique_ptr<Shooter> stillShooter, windowShooter, skipShooter;
    std::unique_ptr<ChangingWindow> window;
    // Over the whole screen, its colours inverted in turn: the step of a run
    // and the shots of the whole runs each see every pixel changed since
    // the last.
    std::unique_ptr<ChangingWindow> whole;
    bool wholeInverted = false;
    KeptPicture keptStill, keptWindow;
    // What the series' floors write, of the size of their step's last file.
    QByteArray seriesFile;
    qint64 stillBytes = 0, windowBytes = 0;
    // Whether the window's step and floor last saw it moved.
    bool windowStepMoved = false, windowFloorMoved = false;
    // A still screen that was found changed: its rows are not what they say.
    bool stillChanged = false;
    QList<double> windowRowsChanged;

    // Whole runs of shots a second apart, the landing of their files
    // watched, on the cores of this process and on the first alone; and how
    // late a wait of that second ends, alone, on the same cores.
    static constexpr int landingShots = 8;
    const QString vistrel;
    const QString alertLog = qEnvironmentVariable("BENCH_ALERT_LOG");
    const QString landing = QStringLiteral("landing to landing");
    const QString landingOneCore = QStringLiteral("landing to landing on one core");
    const QString lateness = QStringLiteral("wait lateness");
    const QString latenessOneCore = QStringLiteral("wait lateness on one core");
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
             {notice, root + QStringLiteral("/bin/showQ"), {}, Peer::Floor}}),
      vistrel(vistrel)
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
    if (!prepareSeries()) {
        failed();
        return 1;
    }
    for (int round = 0; round < count; ++round) {
        QStringList order{QStringLiteral("step"),
                          QStringLiteral("floor"),
                          firstAtOnce,
                          firstAfterWait,
                          still,
                          stillFloor,
                          skipping};
        if (window)
            order << windowStep << windowFloor;
        if (cores > 1)
            order << QStringLiteral("step on one core") << landing << landingOneCore << lateness
                  << latenessOneCore;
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
        return !changedStep(tool).isEmpty() || failed();
    }
    if (tool == QLatin1String("floor"))
        return floorTurn();
    if (tool == still || tool == windowStep || tool == skipping)
        return seriesTurn(tool);
    if (tool == stillFloor || tool == windowFloor)
        return seriesFloorTurn(tool);
    if (tool == landing || tool == landingOneCore)
        return landingTurn(tool);
    if (tool == lateness || tool == latenessOneCore)
        return latenessTurn(tool);
    if (tool != QLatin1String("step"))
        return peerTurn(tool);
    return !changedStep(tool).isEmpty() || failed();
}

// The step of a run, every pixel changed since the shooter's last picture;
// the screen is left as the other turns see it. Returns its file.
QByteArray Rounds::changedStep(const QString &tool)
{
    wholeInverted = !wholeInverted;
    whole->show(wholeInverted);
    // `ours` is held against the peers' files.
    const QByteArray png =
        timedStep(*shooter, wholeInverted ? work.filePath(QStringLiteral("inverted.png")) : ours,
                  tool, t, &why);
    whole->show(false);
    // The size of the screen's file as the peers see it, whichever turn
    // took it.
    if (!wholeInverted && !png.isEmpty())
        bytes[QStringLiteral("step")] = png.size();
    return png;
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

// The series' shooters, made and prepared as the step's, each with a first
// picture to hold the next against; a window to change where the screen has
// room for one of an application's size (800x600 at 1920x1080).
bool Rounds::prepareSeries()
{
    const Frame screen = floorSource->grab(&why);
    if (!screen.arrived(&why))
        return false;
    keptStill.refresh(screen);
    keptWindow.refresh(screen);
    const auto shown = [&](std::unique_ptr<ChangingWindow> &changing, QRect area,
                           ChangingWindow::Change change) {
        changing = std::make_unique<ChangingWindow>(screen, area, change);
        if (!changing->isValid())
            why = QStringLiteral("no window could be shown to change");
        return changing->isValid();
    };
    if (!shown(whole, QRect(QPoint(0, 0), screen.size()), ChangingWindow::Change::Inverted))
        return false;
    if (screen.width() >= 1920) {
        const QSize size(screen.width() * 5 / 12, screen.height() * 5 / 9);
        const QPoint corner =
            QPoint(screen.width() - size.width(), screen.height() - size.height()) / 2;
        if (!shown(window, QRect(corner, size), ChangingWindow::Change::Moved))
            return false;
    }
    const auto made = [](ShotEncoding encoding) {
        auto shooter = std::make_unique<Shooter>(SourceChoice::forThisDisplay(), encoding);
        shooter->prepare(coldSleepUs / 1000);
        return shooter;
    };
    stillShooter = made({});
    windowShooter = made({});
    skipShooter = made({ImageFormat::Png, ImageFormats::defaultQuality, true});
    stillBytes = stillShooter->take(&why).size();
    windowBytes = windowShooter->take(&why).size();
    if (stillBytes == 0 || windowBytes == 0 || skipShooter->take(&why).isEmpty())
        return false;
    skipShooter->saved();
    // Room for a file larger than today's, faulted in.
    seriesFile = floorPng + floorPng;
    return true;
}

// A step of a series after the cold sleep: its shooter's last picture is of
// the same screen (the still step, with or without --skip-unchanged, which
// writes nothing) or of one where the window has changed since.
bool Rounds::seriesTurn(const QString &tool)
{
    if (tool == windowStep) {
        windowStepMoved = !windowStepMoved;
        window->show(windowStepMoved);
    }
    bool ok = false;
    if (tool == skipping) {
        usleep(coldSleepUs);
        const double begin = Measure::nowMs();
        const QByteArray png = skipShooter->take(&why);
        t[tool] << Measure::nowMs() - begin;
        stillChanged |= !skipShooter->unchanged();
        ok = skipShooter->unchanged() || !png.isEmpty();
    } else {
        const QByteArray png =
            timedStep(tool == still ? *stillShooter : *windowShooter,
                      work.filePath(QStringLiteral("series.png")), tool, t, &why);
        (tool == still ? stillBytes : windowBytes) = png.size();
        ok = !png.isEmpty();
    }
    // The other turns see the screen as it was.
    if (tool == windowStep && windowStepMoved)
        window->show(false);
    return ok || failed();
}

// The floor of a step of a series, as cold: a grab into a segment used
// before, the new picture held against a copy of the last, and the same
// durable write of a file the size of its step's; where the window changed,
// also the floor's filter and deflate of the rows it spans, shared out over
// the cores.
bool Rounds::seriesFloorTurn(const QString &tool)
{
    const bool windowed = tool == windowFloor;
    if (windowed) {
        windowFloorMoved = !windowFloorMoved;
        window->show(windowFloorMoved);
    }
    usleep(coldSleepUs);
    const double begin = Measure::nowMs();
    const Frame frame = floorSource->grab(&why);
    if (!frame.arrived(&why))
        return failed();
    const double grabbed = Measure::nowMs();
    const int changed = (windowed ? keptWindow : keptStill).refresh(frame);
    const double compared = Measure::nowMs();
    double encoded = 0;
    if (windowed) {
        windowRowsChanged << changed;
        const QRect area = window->area();
        const Frame rows(frame.width(), area.height(), frame.bytesPerLine(),
                         const_cast<quint32 *>(frame.row(area.top())), {});
        encoded = floor.part(rows).ms / cores;
    } else {
        stillChanged |= changed != 0;
    }
    const QString file = work.filePath(QStringLiteral("series-floor.png"));
    QFile::remove(file);
    const QByteArray bytes = QByteArray::fromRawData(
        seriesFile.constData(), std::min(windowed ? windowBytes : stillBytes, seriesFile.size()));
    const double writeBegin = Measure::nowMs();
    if (AtomicFile::create(file, bytes, true, &why) != AtomicFile::Created::Written)
        return failed();
    const double end = Measure::nowMs();
    t[tool] << (compared - begin) + encoded + (end - writeBegin);
    t[tool + QStringLiteral(" grab")] << grabbed - begin;
    t[tool + QStringLiteral(" comparison")] << compared - grabbed;
    t[tool + QStringLiteral(" filter and deflate")] << encoded;
    t[tool + QStringLiteral(" write")] << end - writeBegin;
    if (windowed && windowFloorMoved)
        window->show(false);
    return true;
}

// A whole run of shots a second apart, as a user has it, round by round
// the median over its shots of the time from one file's landing to the
// next less the interval; of that, from a landing to the end of the alert
// that follows (its start, its log), and the rest: the alert's exit, the
// wait's lateness and the next step.
bool Rounds::landingTurn(const QString &tool)
{
    QDir().mkpath(snapshots);
    Landings landed;
    bool inverted = false;
    const bool ran = watchLandings(
        vistrel, {"--shots", QString::number(landingShots), "--interval", "1"}, snapshots, alertLog,
        tool == landingOneCore, [&] { whole->show(inverted = !inverted); }, &landed, &why);
    whole->show(false);
    if (!ran)
        return failed();
    if (landed.landed.size() != landingShots || landed.alertEnded.size() < landingShots - 1) {
        why = QStringLiteral("a run of %1 shots landed %2 files and logged %3 alerts")
                  .arg(landingShots)
                  .arg(landed.landed.size())
                  .arg(landed.alertEnded.size());
        return failed();
    }
    QList<double> gaps, alerts, rest;
    for (int shot = 0; shot + 1 < landingShots; ++shot) {
        const double gap = landed.landed[shot + 1] - landed.landed[shot] - 1000;
        const double alert = landed.alertEnded[shot] - landed.landed[shot];
        gaps << gap;
        alerts << alert;
        rest << gap - alert;
    }
    t[tool] << Measure::percentile(gaps, 50);
    t[tool + QStringLiteral(": alert")] << Measure::percentile(alerts, 50);
    t[tool + QStringLiteral(": rest")] << Measure::percentile(rest, 50);
    return true;
}

// How late a wait of a run's interval ends, alone, on the cores of this
// process or on the first alone.
bool Rounds::latenessTurn(const QString &tool)
{
    std::optional<OneCore> pinned;
    if (tool == latenessOneCore)
        pinned.emplace();
    const qint64 deadline = monotonicNs() + 1000000000;
    waitUntil(deadline);
    t[tool] << double(monotonicNs() - deadline) / 1e6;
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
    if (cores > 1)
        landingRows();
    wholeProcessRows();
    floorRows();
    seriesRows();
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
    line(QStringLiteral("of which: comparison with the last picture"), QStringLiteral("compare"));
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
    // The step's own file of this screen, made with the same cores, so of
    // the step's size.
    line(QStringLiteral("floor: write, fsync, rename"), QStringLiteral("floor write"), {},
         QString::number(floorPng.size()),
         times(double(floorPng.size()) / double(bytes[QStringLiteral("step")])) +
             QStringLiteral(" the step's"));
    line(cores > 1
             ? QStringLiteral("**floor: grab + (filter and deflate) / %1 + write**").arg(cores)
             : QStringLiteral("**floor: grab + filter and deflate + write**"),
         floorKey, ratios(t[QStringLiteral("step")], t[floorKey]) + QStringLiteral(" is the step"));
}

// A run's shots from one landing to the next, less the interval: on the
// cores of this process and on the first alone, in the same rounds as the
// step's figures, and what is in it besides the step.
void Rounds::landingRows()
{
    const QList<double> &step = t[QStringLiteral("step")];
    const QString run = QStringLiteral("`vistrel --shots %1 --interval 1`").arg(landingShots);
    for (const QString &key : {landing, landingOneCore}) {
        const bool alone = key == landingOneCore;
        const QString &late = alone ? latenessOneCore : lateness;
        const QString stepKey = alone ? QStringLiteral("step on one core") : QStringLiteral("step");
        const QString rest = key + QStringLiteral(": rest");
        const QString landedStep = key + QStringLiteral(": step");
        for (int round = 0; round < count; ++round)
            t[landedStep] << t[rest].at(round) - t[late].at(round);
        line(alone ? QStringLiteral("Vistrel: landing to landing less 1 s, %1, on one core (same "
                                    "rounds)")
                         .arg(run)
                   : QStringLiteral("**Vistrel: landing to landing less 1 s**, %1").arg(run),
             key,
             alone ? ratios(t[landing], t[key]) +
                         QStringLiteral(" is it on %1 cores; the step's ratio is above").arg(cores)
                   : ratios(t[key], step) + QStringLiteral(" of the step"));
        // Each row's first cells name it alone, for scripts/bench-ranges.
        const QString ofWhich =
            alone ? QStringLiteral("on one core, of which: ") : QStringLiteral("of which: ");
        line(ofWhich + QStringLiteral("from a landing to the alert's end (its log)"),
             key + QStringLiteral(": alert"));
        line(ofWhich +
                 QStringLiteral("the rest (the alert's exit, the wait's lateness, the next step)"),
             rest);
        line(QStringLiteral("a 1 s wait's lateness, alone%1")
                 .arg(alone ? QStringLiteral(", on one core") : QString()),
             late);
        line(QStringLiteral("the rest less that lateness: the step as landed%1")
                 .arg(alone ? QStringLiteral(", on one core") : QString()),
             landedStep,
             ratios(t[landedStep], t[stepKey]) + (alone ? QStringLiteral(" of the step on one core")
                                                        : QStringLiteral(" of the step")));
    }
    line(QStringLiteral("the step as landed, %1 cores / one core").arg(cores),
         landing + QStringLiteral(": step"),
         ratios(t[landing + QStringLiteral(": step")],
                t[landingOneCore + QStringLiteral(": step")]));
}

// The steps of a series against their floors, and the still step against
// a step of a run.
void Rounds::seriesRows()
{
    const QString changed = stillChanged ? QStringLiteral(" (the screen changed!)") : QString();
    line(QStringLiteral("**Vistrel: still step** (nothing changed since the last)") + changed,
         still, ratios(t[still], t[stillFloor]) + QStringLiteral(" of its floor"),
         QString::number(stillBytes), byteRatio(QStringLiteral("step")));
    line(QStringLiteral("Vistrel: still step against the step of a run"), still,
         ratios(t[still], t[QStringLiteral("step")]));
    const QString grabAndComparison = QStringLiteral("still floor: grab + comparison");
    for (int round = 0; round < count; ++round)
        t[grabAndComparison] << t[stillFloor + QStringLiteral(" grab")].at(round) +
                                    t[stillFloor + QStringLiteral(" comparison")].at(round);
    line(QStringLiteral("**Vistrel: still step, `--skip-unchanged`** (no write)") + changed,
         skipping,
         ratios(t[skipping], t[grabAndComparison]) + QStringLiteral(" of grab + comparison"));
    line(QStringLiteral("still floor: grab"), stillFloor + QStringLiteral(" grab"));
    line(QStringLiteral("still floor: comparison with a copy of the last picture, whole"),
         stillFloor + QStringLiteral(" comparison"));
    line(QStringLiteral("still floor: write, fsync, rename, the still step's size"),
         stillFloor + QStringLiteral(" write"));
    line(QStringLiteral("**still floor: grab + comparison + write**"), stillFloor);
    line(grabAndComparison, grabAndComparison);
    if (!window)
        return;
    const QRect area = window->area();
    const QString windowName = QStringLiteral("%1x%2").arg(area.width()).arg(area.height());
    line(QStringLiteral("**Vistrel: step, a window of %1 changed**").arg(windowName), windowStep,
         ratios(t[windowStep], t[windowFloor]) + QStringLiteral(" of its floor"),
         QString::number(windowBytes), times(double(windowBytes) / double(bytes[scrot])));
    line(QStringLiteral("Vistrel: window step against the step of a run"), windowStep,
         ratios(t[windowStep], t[QStringLiteral("step")]));
    line(QStringLiteral("window floor: grab"), windowFloor + QStringLiteral(" grab"));
    line(QStringLiteral("window floor: comparison with a copy of the last picture, whole (%1 "
                        "rows of %2 changed)")
             .arg(Measure::percentile(windowRowsChanged, 50))
             .arg(area.height()),
         windowFloor + QStringLiteral(" comparison"));
    line(QStringLiteral("window floor: %1 of the window's %2 rows / %3")
             .arg(floor.name)
             .arg(area.height())
             .arg(cores),
         windowFloor + QStringLiteral(" filter and deflate"));
    line(QStringLiteral("window floor: write, fsync, rename, the window step's size"),
         windowFloor + QStringLiteral(" write"));
    line(QStringLiteral("**window floor: grab + comparison + filter and deflate + write**"),
         windowFloor);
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
