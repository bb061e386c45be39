// Measures Vistrel against the usual screenshot tools on the X display it runs
// on, and prints rows of the table that scripts/bench assembles:
//   vistrel_bench rounds CONTENT ROUNDS DATA VISTREL   a shot, Vistrel and peers
//   vistrel_bench encoders CONTENT                     deflate libraries and levels
//   vistrel_bench startup VISTREL BARE ROUNDS          start-up and idle memory
//   vistrel_bench memory VISTREL                       peak memory, 1 and 15 shots
//   vistrel_bench timing VISTREL LOG                   when the files of a run land
//   vistrel_bench waits                                how late a run's wait ends
//   vistrel_bench grab [portal]                        one grab of the display's source
//   vistrel_bench steps COUNT PAUSE_MS                 where the time of a step goes
//   vistrel_bench first WAIT_MS                        the first step of a process
//   vistrel_bench wayland CONTENT OUTPUTS ROUNDS       screen copy against grim
//   vistrel_bench portal CONTENT OUTPUTS ROUNDS        on the portal, against its round trip
// The tools take turns in an order shuffled each round, so that a change in
// the machine's load touches them alike; each ratio is the median of the
// ratios of the rounds, with their 25th and 75th percentiles.
#include "AtomicFile.h"
#include "ProcessServices.h"
#include "Measure.h"
#include "PngWriter.h"
#include "PortalRoundTrip.h"
#include "PortalSource.h"
#include "Shooter.h"
#include "SourceChoice.h"
#include "Wait.h"
#include "X11Source.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <xcb/xcb.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A shot in a run comes after a wait of seconds: the caches are cold.
constexpr useconds_t coldSleepUs = 1000 * 1000;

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

QString times(double ratio)
{
    return QString::number(ratio, 'f', 2) + QStringLiteral("x");
}

// The median of per-round ratios a[i] / b[i], with the 25th and 75th
// percentiles: "0.12x (0.11-0.13)".
QString ratios(const QList<double> &a, const QList<double> &b)
{
    QList<double> r;
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        r << a[i] / b[i];
    return QStringLiteral("%1 (%2-%3)")
        .arg(times(Measure::percentile(r, 50)))
        .arg(Measure::percentile(r, 25), 0, 'f', 2)
        .arg(Measure::percentile(r, 75), 0, 'f', 2);
}

QString screenSize()
{
    const QSize size = QGuiApplication::primaryScreen()->size();
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

int coreCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return CPU_COUNT(&set);
}

// Whether two PNG files hold the same pixels, as ImageMagick's compare sees
// them: Qt's reader would apply the gamma chunk that import writes.
bool samePixels(const QString &a, const QString &b)
{
    QProcess compare;
    compare.start(QStringLiteral("compare"), {"-metric", "AE", a, b, "null:"});
    compare.waitForFinished(120000);
    return compare.exitCode() == 0 && compare.readAllStandardError().trimmed() == "0";
}

// The one-thread deflate libraries over the bytes that Vistrel deflates, at
// a level: about the least any PNG writer of this frame must spend. Each
// gives its time and the size of its zlib stream.
struct Deflated
{
    double ms = 0;
    qint64 bytes = 0;
};

// Memory kept from call to call and faulted in before anything is timed, as
// an encoder that runs shot after shot has its own: `which` names the use.
char *warmMemory(int which, qsizetype bytes)
{
    static QByteArray kept[2];
    QByteArray &memory = kept[which];
    if (memory.size() < bytes) {
        memory.resize(bytes);
        std::memset(memory.data(), 0, size_t(bytes));
    }
    return memory.data();
}

char *deflateOutput(qsizetype bytes)
{
    return warmMemory(0, bytes);
}

Deflated zlibDeflate(const QByteArray &rows, int level)
{
    uLongf size = compressBound(uLong(rows.size()));
    auto *out = reinterpret_cast<Bytef *>(deflateOutput(qsizetype(size)));
    const double begin = Measure::nowMs();
    compress2(out, &size, reinterpret_cast<const Bytef *>(rows.constData()), uLong(rows.size()),
              level);
    return {Measure::nowMs() - begin, qint64(size)};
}

Deflated libdeflateDeflate(const QByteArray &rows, int level)
{
    static QMap<int, libdeflate_compressor *> compressors; // kept until the end
    libdeflate_compressor *&compressor = compressors[level];
    if (!compressor)
        compressor = libdeflate_alloc_compressor(level);
    const size_t bound = libdeflate_zlib_compress_bound(compressor, size_t(rows.size()));
    char *out = deflateOutput(qsizetype(bound));
    const double begin = Measure::nowMs();
    const size_t size =
        libdeflate_zlib_compress(compressor, rows.constData(), size_t(rows.size()), out, bound);
    return {Measure::nowMs() - begin, qint64(size)};
}

Deflated isalDeflate(const QByteArray &rows, int level)
{
    const int levelBytes[] = {0, ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT,
                              ISAL_DEF_LVL3_DEFAULT};
    const qsizetype bound = rows.size() + rows.size() / 8 + 65536;
    char *out = deflateOutput(bound);
    char *levelBuffer = warmMemory(1, levelBytes[level]);
    const double begin = Measure::nowMs();
    isal_zstream z;
    isal_deflate_init(&z);
    z.level = quint32(level);
    z.level_buf = reinterpret_cast<uint8_t *>(levelBuffer);
    z.level_buf_size = quint32(levelBytes[level]);
    z.gzip_flag = IGZIP_ZLIB;
    z.end_of_stream = 1;
    z.next_in = reinterpret_cast<uint8_t *>(const_cast<char *>(rows.constData()));
    z.avail_in = quint32(rows.size());
    z.next_out = reinterpret_cast<uint8_t *>(out);
    z.avail_out = quint32(bound);
    isal_deflate(&z);
    return {Measure::nowMs() - begin, qint64(z.total_out)};
}

// The deflate libraries and levels tried for the PNG writer, on the frame of
// this display: medians of three runs on one thread, and the file size
// each would give against scrot's.
int encoders(const QString &content)
{
    X11Source source;
    QString why;
    const Frame frame = source.grab(&why);
    if (frame.isNull())
        return std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(why)), 1;
    QTemporaryDir work;
    const QString scrotFile = work.filePath(QStringLiteral("scrot.png"));
    Measure::runMs(QStringLiteral("scrot"), {"-o", scrotFile});
    const qint64 scrot = QFileInfo(scrotFile).size();
    const QByteArray rows = PngWriter::filteredRows(frame);
    // A PNG file of one IDAT chunk: the signature, the chunks' 12-byte frames,
    // IHDR's 13 bytes and the zlib stream.
    constexpr qint64 around = 8 + 3 * 12 + 13;
    struct Library
    {
        QString name;
        std::function<Deflated(const QByteArray &, int)> deflate;
        QList<int> levels;
    };
    const QList<Library> libraries = {
        {QStringLiteral("zlib"), zlibDeflate, {1, 3, 6}},
        {QStringLiteral("libdeflate"), libdeflateDeflate, {1, 2, 4, 6}},
        {QStringLiteral("ISA-L"), isalDeflate, {1, 2, 3}}};
    for (const Library &library : libraries) {
        for (int level : library.levels) {
            QList<double> t;
            qint64 bytes = 0;
            for (int run = 0; run < 3; ++run) {
                const Deflated d = library.deflate(rows, level);
                t << d.ms;
                bytes = d.bytes;
            }
            const qint64 file = bytes + around;
            row({QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height()), content,
                 QStringLiteral("%1 level %2").arg(library.name).arg(level),
                 ms(Measure::percentile(t, 50)), QString::number(file),
                 times(double(file) / double(scrot))});
        }
    }
    return 0;
}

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

// One step of a run, after a pause (by default one that leaves the caches
// cold): take, then publish under a new name, durably. Adds its time and
// where it went to `t` under `key` ("step": also the parts); returns the PNG
// bytes (empty on failure).
QByteArray timedStep(Shooter &shooter, const QString &file, const QString &key,
                     QMap<QString, QList<double>> &t, QString *why,
                     useconds_t pauseUs = coldSleepUs)
{
    usleep(pauseUs);
    QFile::remove(file);
    const double begin = Measure::nowMs();
    const QByteArray png = shooter.take(why);
    const double taken = Measure::nowMs();
    if (png.isEmpty() || AtomicFile::create(file, png, true, why) != AtomicFile::Created::Written)
        return {};
    const double end = Measure::nowMs();
    t[key] << end - begin;
    if (key != QLatin1String("step"))
        return png;
    const Shooter::Timing &timing = shooter.lastTiming();
    t[QStringLiteral("grab")] << timing.grab;
    t[QStringLiteral("wait")] << timing.encode.wait;
    t[QStringLiteral("filters")] << timing.encode.filters;
    t[QStringLiteral("deflate")] << timing.encode.deflate;
    t[QStringLiteral("rest")] << (taken - begin) - timing.grab - timing.encode.wait -
                                     timing.encode.filters - timing.encode.deflate;
    t[QStringLiteral("write")] << end - taken;
    return png;
}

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

int rounds(const QString &content, int count, const QString &dataFile, const QString &vistrel)
{
    QTemporaryDir work;
    const QString ours = work.filePath(QStringLiteral("vistrel.png"));
    const QString theirs = work.filePath(QStringLiteral("peer.png"));
    struct Peer
    {
        // Another screenshot tool, Vistrel's own whole process, or a part of
        // the floor of that process.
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
    const QString root = qEnvironmentVariable("VISTREL_ROOT");
    const QString wholeVistrel = QStringLiteral("vistrel --shots 1 --interval 0");
    // What any whole command-line run costs besides its step: a Qt Core
    // program's start and exit, and the handset's alert player and notice
    // tool, which a run starts and waits for.
    const QString core = QStringLiteral("floor: start and exit of a Qt Core program");
    const QString alert = QStringLiteral("floor: the alert player's stand-in");
    const QString notice = QStringLiteral("floor: the notice tool's stand-in");
    const QList<Peer> peers = {
        {"scrot -o", "scrot", {"-o", theirs}},
        {"maim -u", "maim", {"-u", theirs}},
        {"import -window root", "import", {"-window", "root", theirs}},
        {wholeVistrel, vistrel, {"--shots", "1", "--interval", "0"}, Peer::WholeVistrel},
        {core,
         QCoreApplication::applicationDirPath() + QStringLiteral("/core_program"),
         {},
         Peer::Floor},
        {alert, root + QStringLiteral("/usr/SYSqtapp/phone/alertprocess"), {}, Peer::Floor},
        {notice, root + QStringLiteral("/bin/showQ"), {}, Peer::Floor}};
    const QString snapshots = root + QStringLiteral("/ezxlocal/download/mystuff/snapshot");
    const int cores = coreCount();
    // The first step of a process: the only one of `vistrel --shots 1
    // --interval 0`, and the first of a run from the window, whose waits
    // are 5 s or more (1 s here).
    const QString firstAtOnce = QStringLiteral("first step of a process, no wait");
    const QString firstAfterWait = QStringLiteral("first step of a process, after a 1 s wait");

    // The floor's candidates: each filter for all rows, and Vistrel's own
    // choice, deflated by the two fastest libraries at level 1 (zlib, two
    // to three times slower, is in the table of libraries only).
    const QList<std::pair<QString, PngWriter::OneFilter>> filters = {
        {QStringLiteral("Vistrel's filters"), PngWriter::OneFilter::Chosen},
        {QStringLiteral("None"), PngWriter::OneFilter::None},
        {QStringLiteral("Sub"), PngWriter::OneFilter::Sub},
        {QStringLiteral("Up"), PngWriter::OneFilter::Up}};
    const QList<std::pair<QString, std::function<Deflated(const QByteArray &, int)>>> deflaters = {
        {QStringLiteral("ISA-L 1"), isalDeflate},
        {QStringLiteral("libdeflate 1"), libdeflateDeflate}};
    const QString scrot = peers.first().name;
    Measure::runMs(QStringLiteral("scrot"), {"-o", theirs});
    const qint64 scrotBytes = QFileInfo(theirs).size();

    setUpRunHeap();
    Shooter shooter(SourceChoice::forThisDisplay()); // made once, as a run makes it
    shooter.prepare(coldSleepUs / 1000);
    QMap<QString, QList<double>> t;
    QMap<QString, qint64> bytes;
    X11Source floorSource;
    floorSource.prepare();
    floorSource.warmUp();
    QString why;
    // The filtered rows of the floor, in memory faulted in beforehand.
    QByteArray rows = PngWriter::filteredRows(floorSource.grab(&why));
    // The candidate for the floor: the fastest filter and library on one
    // thread (medians of three, warm) whose file is no larger than scrot's.
    QString floorName;
    std::function<Deflated(const Frame &)> floorPart;
    double fastest = 0;
    qint64 floorBytes = 0;
    {
        const Frame frame = floorSource.grab(&why);
        if (!frame.arrived(&why))
            return std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(why)), 1;
        for (const auto &filter : filters) {
            for (const auto &deflater : deflaters) {
                const auto part = [&, only = filter.second,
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
                if (fileBytes <= scrotBytes && (floorName.isEmpty() || ms < fastest)) {
                    floorName = filter.first + QStringLiteral(" + ") + deflater.first;
                    floorPart = part;
                    fastest = ms;
                    floorBytes = fileBytes;
                }
            }
        }
    }
    // What the floor writes: a file of this screen as the step writes it.
    const QByteArray floorPng = Shooter(std::make_unique<X11Source>()).take(&why);
    if (floorName.isEmpty())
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
            if (tool == firstAtOnce || tool == firstAfterWait) {
                const double ms = firstStep(tool == firstAtOnce ? 0 : 1000);
                if (ms < 0)
                    return std::fprintf(stderr, "vistrel_bench: a first step failed\n"), 1;
                t[tool] << ms;
                continue;
            }
            if (tool == QLatin1String("step on one core")) {
                const OneCore pinned;
                if (timedStep(shooter, ours, tool, t, &why).isEmpty())
                    return std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(why)), 1;
                continue;
            }
            if (tool == QLatin1String("floor")) {
                // Its parts, each as the step's: cold, a grab into a segment
                // used before, the candidate, the same durable write.
                usleep(coldSleepUs);
                const double grabBegin = Measure::nowMs();
                const Frame frame = floorSource.grab(&why);
                if (!frame.arrived(&why))
                    return std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(why)), 1;
                t[QStringLiteral("floor grab")] << Measure::nowMs() - grabBegin;
                t[QStringLiteral("floor filter and deflate")] << floorPart(frame).ms;
                const QString floorFile = work.filePath(QStringLiteral("floor.png"));
                QFile::remove(floorFile);
                const double writeBegin = Measure::nowMs();
                if (AtomicFile::create(floorFile, floorPng, true, &why) !=
                    AtomicFile::Created::Written)
                    return std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(why)), 1;
                t[QStringLiteral("floor write")] << Measure::nowMs() - writeBegin;
                continue;
            }
            if (tool != QLatin1String("step")) {
                const Peer &peer = *std::find_if(peers.begin(), peers.end(),
                                                 [&](const Peer &p) { return p.name == tool; });
                QFile::remove(theirs);
                const double elapsed = Measure::runMs(peer.program, peer.args);
                if (elapsed < 0) {
                    std::fprintf(stderr, "vistrel_bench: %s failed\n", qPrintable(tool));
                    return 1;
                }
                t[tool] << elapsed;
                if (peer.kind == Peer::Tool)
                    bytes[tool] = QFileInfo(theirs).size();
                continue;
            }
            const QByteArray png = timedStep(shooter, ours, tool, t, &why);
            if (png.isEmpty())
                return std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(why)), 1;
            bytes[QStringLiteral("step")] = png.size();
        }
        QDir(snapshots).removeRecursively();
        QDir().mkpath(snapshots);
    }

    Measure::runMs(QStringLiteral("import"), {"-window", "root", theirs});
    const QString pixels = samePixels(ours, theirs) ? QStringLiteral("yes") : QStringLiteral("no");
    const Frame frame = floorSource.grab(&why);
    const QString size = QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height());
    const QString n = QString::number(cores);
    const auto median = [&](const QString &key) { return Measure::percentile(t[key], 50); };
    const auto line = [&](const QString &what, const QString &key, const QString &ratio = {},
                          const QString &fileBytes = {}, const QString &byteRatio = {},
                          const QString &same = {}) {
        row({size, content, n, what, ms(median(key)), ratio, fileBytes, byteRatio, same});
    };
    // Known once the source has grabbed.
    const QString grabName =
        shooter.source().name() == QLatin1String("x11")
            ? QStringLiteral("grab (X11, %1)")
                  .arg(static_cast<X11Source &>(shooter.source()).usesSharedMemory()
                           ? QStringLiteral("shared memory")
                           : QStringLiteral("socket"))
            : QStringLiteral("grab (%1)").arg(shooter.source().name());
    const QList<double> &step = t[QStringLiteral("step")];
    const auto byteRatio = [&](const QString &key) {
        return times(double(bytes[key]) / double(bytes[scrot]));
    };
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
    line(QStringLiteral("**Vistrel: `%1`** (whole process)").arg(wholeVistrel), wholeVistrel,
         ratios(t[wholeVistrel], t[scrot]) + QStringLiteral(" of scrot's"));
    // The least a whole run can take: the step as a running process takes
    // it, plus what every run starts, round by round.
    const QString wholeFloor = QStringLiteral("floor: Qt Core program + stand-ins + step");
    for (int round = 0; round < count; ++round)
        t[wholeFloor] << t[core].at(round) + t[alert].at(round) + t[notice].at(round) +
                             step.at(round);
    line(core, core);
    line(alert, alert);
    line(notice, notice);
    line(wholeFloor, wholeFloor, ratios(t[wholeFloor], t[scrot]) + QStringLiteral(" of scrot's"));

    // The floor of a step: a grab, the fastest filter and deflate on one
    // thread whose file is no larger than scrot's, shared out over the
    // cores, and the write, round by round.
    const QString floorKey = QStringLiteral("floor");
    for (int round = 0; round < count; ++round)
        t[floorKey] << t[QStringLiteral("floor grab")].at(round) +
                           t[QStringLiteral("floor filter and deflate")].at(round) / cores +
                           t[QStringLiteral("floor write")].at(round);
    line(QStringLiteral("floor: grab alone"), QStringLiteral("floor grab"));
    line(QStringLiteral("floor: fastest filter and deflate on one thread, file no larger than "
                        "scrot's: %1")
             .arg(floorName),
         QStringLiteral("floor filter and deflate"), {}, QString::number(floorBytes),
         times(double(floorBytes) / double(scrotBytes)));
    line(QStringLiteral("floor: write, fsync, rename"), QStringLiteral("floor write"));
    line(cores > 1
             ? QStringLiteral("**floor: grab + (filter and deflate) / %1 + write**").arg(cores)
             : QStringLiteral("**floor: grab + filter and deflate + write**"),
         floorKey, ratios(step, t[floorKey]) + QStringLiteral(" is the step"));

    // Figures for the picture: pixels, content, cores, tool, median time.
    QFile data(dataFile);
    if (!data.open(QIODevice::Append))
        return 1;
    const qint64 area = qint64(frame.width()) * frame.height();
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

int startup(const QString &vistrel, const QString &bare, int count)
{
    xcb_connection_t *x = xcb_connect(nullptr, nullptr);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);
    const QList<QStringList> programs = {{vistrel}, {bare}, {bare, "text"}};
    QList<double> time[3], memory[3];
    for (int round = 0; round < count; ++round) {
        QList<int> order{0, 1, 2};
        std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
        for (int p : order) {
            double ms = 0;
            long kib = 0;
            if (!startOnce(x, programs[p], &ms, &kib)) {
                std::fprintf(stderr, "%s showed no window\n", qPrintable(programs[p].first()));
                return 1;
            }
            time[p] << ms;
            memory[p] << double(kib);
        }
    }
    xcb_disconnect(x);
    const auto m = [](const QList<double> &v) { return Measure::percentile(v, 50); };
    row({QStringLiteral("start-up to window shown"), ms(m(time[0])), ms(m(time[1])),
         ratios(time[0], time[1]), ms(m(time[2])), ratios(time[0], time[2])});
    row({QStringLiteral("peak memory, idle"), mib(m(memory[0])), mib(m(memory[1])),
         ratios(memory[0], memory[1]), mib(m(memory[2])), ratios(memory[0], memory[2])});
    return 0;
}

long runPeakKiB(const QString &program, const QStringList &args)
{
    const pid_t pid = Measure::start(program, args);
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || status != 0)
        return -1;
    return usage.ru_maxrss;
}

int memory(const QString &vistrel)
{
    const QString size = screenSize();
    const auto run = [&](int shots) {
        return runPeakKiB(vistrel, {"--shots", QString::number(shots), "--interval", "0"});
    };
    const long one = run(1);
    const long fifteen = run(15);
    if (one < 0 || fifteen < 0)
        return std::fprintf(stderr, "a run failed\n"), 1;
    row({size, mib(double(one)), mib(double(fifteen)), mib(double(fifteen - one), 2)});
    return 0;
}

// The alert stand-in logs the moment it starts, just after each file has its
// name. Shot k is planned one interval after the alert of shot k-1 ended (the
// first: one interval after the start); what comes later than the plan is the
// step itself plus the error of the wait.
int timing(const QString &vistrel, const QString &log)
{
    const QString size = screenSize();
    QFile::remove(log);
    const double begin = double(QDateTime::currentMSecsSinceEpoch());
    if (Measure::runMs(vistrel, {"--shots", "5", "--interval", "5"}) < 0)
        return std::fprintf(stderr, "the timed run failed\n"), 1;
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return std::fprintf(stderr, "no alert log\n"), 1;
    QStringList cells{size};
    double planned = begin + 5000;
    for (const QByteArray &line : file.readAll().trimmed().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        const double landed = f.value(0).toDouble() / 1e6, ended = f.value(1).toDouble() / 1e6;
        cells << QStringLiteral("+%1").arg(ms(landed - planned));
        planned = ended + 5000;
    }
    row(cells);
    return 0;
}

// How late the wait before a shot ends against its deadline, for the
// intervals of the handset's pickers and the command line's default: the
// error of the wait alone, without the step that follows it.
int waits()
{
    for (const int seconds : {1, 3, 5}) {
        QList<double> late;
        for (int i = 0; i < 5; ++i) {
            const qint64 deadline = monotonicNs() + qint64(seconds) * 1000000000;
            waitUntil(deadline);
            late << double(monotonicNs() - deadline) / 1e6;
        }
        row({QStringLiteral("%1 s").arg(seconds), ms(Measure::percentile(late, 50)),
             ms(Measure::percentile(late, 100))});
    }
    return 0;
}

// The time of one grab from the source that a run on this display uses (or
// from the desktop portal), whatever the display: X11, Wayland or XWayland.
int grab(bool portal)
{
    const std::unique_ptr<ScreenSource> source =
        portal ? SourceChoice::make(SourceChoice::Kind::Portal) : SourceChoice::forThisDisplay();
    QList<double> t;
    Frame frame;
    QString why;
    for (int run = 0; run < 21; ++run) {
        const double begin = Measure::nowMs();
        frame = source->grab(&why);
        const bool whole = !frame.isNull() && frame.arrived(&why);
        t << Measure::nowMs() - begin;
        if (!whole) {
            std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(why));
            return 1;
        }
    }
    row({QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height()), source->name(),
         ms(Measure::percentile(t, 50))});
    return 0;
}

// Steps of a run one after the other, `pauseMs` apart, with where their time
// went: for work on the encoder, under a profiler or by hand.
int steps(int count, int pauseMs)
{
    setUpRunHeap();
    Shooter shooter(SourceChoice::forThisDisplay());
    shooter.prepare(pauseMs);
    QTemporaryDir work;
    const QString file = work.filePath(QStringLiteral("step.png"));
    QMap<QString, QList<double>> t;
    QString why;
    for (int step = 0; step < count; ++step) {
        if (timedStep(shooter, file, QStringLiteral("step"), t, &why, useconds_t(pauseMs) * 1000)
                .isEmpty())
            return std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(why)), 1;
    }
    QStringList cells{screenSize(), QString::number(coreCount())};
    for (const char *key : {"step", "grab", "wait", "filters", "deflate", "rest", "write"})
        cells << QStringLiteral("%1 %2").arg(QLatin1String(key),
                                             ms(Measure::percentile(t[QLatin1String(key)], 50)));
    row(cells);
    return 0;
}

// The first step of a new process, as a run takes it: the source chosen and
// prepared, a wait of `waitMs` (none in `vistrel --shots 1 --interval 0`, the
// interval in a run from the window), then the step. Prints its time in ms.
int first(int waitMs)
{
    // A run's folder is there long before its first shot, except on a
    // device's very first run: the new folder is made durable now, or the
    // step's fsync would commit its making too.
    QTemporaryDir work;
    AtomicFile::syncFolder(work.path());
    setUpRunHeap();
    Shooter shooter(SourceChoice::forThisDisplay());
    const QString unusable = shooter.prepare(waitMs);
    if (!unusable.isEmpty())
        return std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(unusable)), 1;
    usleep(useconds_t(waitMs) * 1000);
    const QString file = work.filePath(QStringLiteral("first.png"));
    QString why;
    const double begin = Measure::nowMs();
    const QByteArray png = shooter.take(&why);
    const double taken = Measure::nowMs();
    if (png.isEmpty() || AtomicFile::create(file, png, true, &why) != AtomicFile::Created::Written)
        return std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(why)), 1;
    const Shooter::Timing &t = shooter.lastTiming();
    std::printf("%.3f grab %.1f wait %.1f filters %.1f deflate %.1f write %.1f\n",
                Measure::nowMs() - begin, t.grab, t.encode.wait, t.encode.filters, t.encode.deflate,
                Measure::nowMs() - taken);
    return 0;
}

// The step of a run on a Wayland desktop, with the source a run there chooses
// (`portal`: the desktop portal), against the peer that does the same job in
// the same rounds: grim's whole process, or the portal's own round trip.
int waylandRounds(const QString &content, const QString &outputs, int count, bool portal)
{
    QTemporaryDir work;
    const QString ours = work.filePath(QStringLiteral("vistrel.png"));
    const QString theirs = work.filePath(QStringLiteral("grim.png"));
    setUpRunHeap();
    Shooter shooter(portal ? SourceChoice::make(SourceChoice::Kind::Portal)
                           : SourceChoice::forThisDisplay());
    const QString unusable = shooter.prepare(coldSleepUs / 1000);
    if (!unusable.isEmpty())
        return std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(unusable)), 1;
    PortalRoundTrip roundTrip;
    const QString peer = portal ? QStringLiteral("the portal's own round trip")
                                : QStringLiteral("grim (whole process)");
    QMap<QString, QList<double>> t;
    qint64 peerBytes = 0;
    QString why;
    for (int round = 0; round < count; ++round) {
        QStringList order{QStringLiteral("step"), peer};
        std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
        for (const QString &tool : std::as_const(order)) {
            if (tool == QLatin1String("step")) {
                if (timedStep(shooter, ours, tool, t, &why).isEmpty())
                    return std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(why)), 1;
                continue;
            }
            usleep(coldSleepUs);
            const double begin = Measure::nowMs();
            if (portal ? !roundTrip.shoot(PortalSource::defaultAnswerMs)
                       : Measure::runMs(QStringLiteral("grim"), {theirs}) < 0)
                return std::fprintf(stderr, "vistrel_bench: %s failed\n", qPrintable(tool)), 1;
            t[tool] << Measure::nowMs() - begin;
            peerBytes = portal ? 0 : QFileInfo(theirs).size();
        }
    }
    const QString source = shooter.source().name();
    QString size = QStringLiteral("?");
    if (QImage picture(ours); !picture.isNull())
        size = QStringLiteral("%1x%2").arg(picture.width()).arg(picture.height());
    const QList<double> &step = t[QStringLiteral("step")];
    const auto median = [&](const QString &key) { return Measure::percentile(t[key], 50); };
    const qint64 bytes = QFileInfo(ours).size();
    const auto line = [&](const QString &what, const QString &key, const QString &ratio = {},
                          const QString &fileBytes = {}, const QString &byteRatio = {},
                          const QString &same = {}) {
        row({size, outputs, content, what, ms(median(key)), ratio, fileBytes, byteRatio, same});
    };
    line(QStringLiteral("**Vistrel: step of a run** (%1)").arg(source), QStringLiteral("step"),
         ratios(step, t[peer]) +
             (portal ? QStringLiteral(" of the round trip") : QStringLiteral(" of grim's")),
         QString::number(bytes), portal ? QString() : times(double(bytes) / double(peerBytes)),
         portal                     ? QString()
         : samePixels(ours, theirs) ? QStringLiteral("yes")
                                    : QStringLiteral("no"));
    line(QStringLiteral("of which: grab"), QStringLiteral("grab"));
    line(QStringLiteral("of which: write, fsync, rename"), QStringLiteral("write"));
    line(peer, peer, {}, portal ? QString() : QString::number(peerBytes));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // A first step is taken as a run takes it, without a GUI application;
    // so are the steps on Wayland, whatever display Qt would choose.
    if (argc == 3 && std::strcmp(argv[1], "first") == 0) {
        QCoreApplication app(argc, argv);
        return first(QString::fromLatin1(argv[2]).toInt());
    }
    if (argc == 5 &&
        (std::strcmp(argv[1], "wayland") == 0 || std::strcmp(argv[1], "portal") == 0)) {
        QCoreApplication app(argc, argv);
        return waylandRounds(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                             QString::fromLatin1(argv[4]).toInt(),
                             std::strcmp(argv[1], "portal") == 0);
    }
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("rounds") && args.size() == 6)
        return rounds(args[2], args[3].toInt(), args[4], args[5]);
    if (mode == QLatin1String("encoders") && args.size() == 3)
        return encoders(args[2]);
    if (mode == QLatin1String("startup") && args.size() == 5)
        return startup(args[2], args[3], args[4].toInt());
    if (mode == QLatin1String("memory") && args.size() == 3)
        return memory(args[2]);
    if (mode == QLatin1String("timing") && args.size() == 4)
        return timing(args[2], args[3]);
    if (mode == QLatin1String("waits") && args.size() == 2)
        return waits();
    if (mode == QLatin1String("grab") && args.size() <= 3)
        return grab(args.value(2) == QLatin1String("portal"));
    if (mode == QLatin1String("steps") && args.size() == 4)
        return steps(args[2].toInt(), args[3].toInt());
    std::fprintf(stderr, "usage: see the top of bench/vistrel_bench.cpp\n");
    return 2;
}
