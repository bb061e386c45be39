#include "Capture.h"

#include "AtomicFile.h"
#include "CaptureSettings.h"
#include "DeviceRoot.h"
#include "HandsetPaths.h"
#include "HandsetProgram.h"
#include "KeepAwake.h"
#include "LanguagePacks.h"
#include "ProcessExit.h"
#include "ProcessState.h"
#include "RunLock.h"
#include "RunProgress.h"
#include "RunStop.h"
#include "Shooter.h"
#include "ShownPath.h"
#include "SourceChoice.h"
#include "Wait.h"
#include "ZConfig.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <malloc.h>
#include <unistd.h>

namespace {

QString folderOf(int location)
{
    return DeviceRoot::path(location != 0 ? HandsetPaths::cardFolder : HandsetPaths::phoneFolder);
}

// The name of the next number after `*counter` whose file is not there yet,
// so that no earlier screenshot is ever replaced; `*counter` becomes that
// number. Empty when no number is left: they end at INT_MAX, for a number
// that wrapped round would be below every file there and never stored.
QString nextFileName(const QString &folder, int *counter)
{
    while (*counter < std::numeric_limits<int>::max()) {
        ++*counter;
        const QString name =
            folder + QLatin1String("snap") + QString::number(*counter, 10) + QLatin1String(".png");
        if (!AtomicFile::exists(name))
            return name;
    }
    return QString();
}

// Starts the alert that follows a shot; HandsetProgram::wait() waits for it.
pid_t startAlert()
{
    return HandsetProgram::start(QFile::encodeName(DeviceRoot::path(HandsetPaths::alertPlayer)),
                                 {"-playvol", "4", "-playfile",
                                  QFile::encodeName(DeviceRoot::path(HandsetPaths::alertSound))},
                                 false);
}

// The notice at the end of a run of `times` shots. When one did not go as it
// should, it says so: how many of the shots were saved and why the first one
// failed, and why the last number was not stored.
void showNotice(const QString &place, int times, const RunOutcome &outcome,
                const QStringList &texts)
{
    if (outcome.complete()) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "The interception of a total of%dexaggerate\nGo %s View the results", times,
                      place.toUtf8().constData());
        HandsetProgram::run("showQ", {"Screenshots", "complete", text, "2"}, true);
        return;
    }
    QStringList lines;
    if (!outcome.noSource.isEmpty())
        lines << texts.at(LanguagePacks::Incomplete).arg(0).arg(times).arg(outcome.noSource);
    else if (outcome.saved != outcome.taken)
        lines << texts.at(LanguagePacks::Incomplete)
                     .arg(outcome.saved)
                     .arg(outcome.taken)
                     .arg(outcome.firstFailure);
    if (!outcome.notStored.isEmpty())
        lines << texts.at(LanguagePacks::NotStored).arg(outcome.notStored);
    lines << QStringLiteral("Go %1 View the results").arg(place);
    HandsetProgram::run("showQ", {"Screenshots", "incomplete", lines.join('\n').toUtf8(), "2"},
                        true);
}

// Makes the run's folder when it is missing, one level. A folder that is a
// link to a folder that is gone (the user removed the pictures folder it led
// to) gets its target back. A relative path is taken from the working folder.
void makeFolder(const QString &path)
{
    const QFileInfo link(QDir::cleanPath(path));
    if (link.isDir())
        return;
    QDir().mkdir(link.isSymLink() ? link.symLinkTarget() : link.filePath());
}

// Takes a shot and saves it under the next free number, whole or not at all
// and on the disk before it has its name. A number that another run takes
// meanwhile is passed over, never replaced. A shot that fails uses up its
// number all the same.
// Where a run's shots go, and what the notice names.
struct Destination
{
    QString folder;            // with its closing "/"; empty for standard output
    QString place;             // as the notice names it
    bool storesCounter = true; // the number goes to the store at the end
    int counter = 0;           // the number of the last file there
};

// The highest number of a snapN.png in `folder`, or 0.
int highestIn(const QString &folder)
{
    static const QRegularExpression shot(QStringLiteral("^snap(-?[0-9]+)\\.png$"));
    int highest = 0;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::System)) {
        const QRegularExpressionMatch match = shot.match(name);
        bool ok = false;
        const int number = match.hasMatch() ? match.captured(1).toInt(&ok) : 0;
        if (ok)
            highest = std::max(highest, number);
    }
    return highest;
}

Destination destinationOf(const RunParameters &run)
{
    if (run.output == QLatin1String("-"))
        return {QString(), QStringLiteral("standard output"), false, 0};
    if (!run.output.isEmpty()) {
        makeFolder(run.output);
        const QString folder =
            run.output.endsWith(QLatin1Char('/')) ? run.output : run.output + QLatin1Char('/');
        return {folder, ShownPath::of(run.output), false, highestIn(folder)};
    }
    makeFolder(folderOf(run.savePath));
    const QString folder = folderOf(run.location);
    // The store is on the memory card. Without a card there is none to
    // write, which is no fault: the numbers go on from the files instead.
    const bool store = AtomicFile::exists(QFileInfo(DeviceRoot::path(HandsetPaths::store)).path());
    return {folder,
            run.savePath != 0 ? QStringLiteral("Memory card/snapshot")
                              : QStringLiteral("My Documents/snapshot"),
            store, store ? run.counter : std::max(run.counter, highestIn(folder))};
}

enum class Shot
{
    Saved,
    NotTaken, // the source gave no picture
    NotWritten,
    NoNumber, // every number up to INT_MAX is used: the run ends
};

// Writes the whole of `png` to standard output.
bool toStandardOutput(const QByteArray &png, QString *why)
{
    qsizetype done = 0;
    while (done < png.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, png.constData() + done, size_t(png.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // As for a file: the report names standard output itself.
            *why = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EIO));
            return false;
        }
        done += n;
    }
    return true;
}

Shot saveShot(Shooter &shooter, const QString &folder, int *counter, QString *file, QString *why)
{
    const QByteArray png = shooter.take(why);
    if (folder.isEmpty()) {
        *file = QStringLiteral("standard output");
        if (png.isEmpty())
            return Shot::NotTaken;
        return toStandardOutput(png, why) ? Shot::Saved : Shot::NotWritten;
    }
    for (;;) {
        *file = nextFileName(folder, counter);
        if (file->isEmpty()) {
            *file = folder;
            *why = QStringLiteral("no number is left after %1").arg(*counter);
            return Shot::NoNumber;
        }
        if (png.isEmpty())
            return Shot::NotTaken;
        switch (AtomicFile::create(*file, png, true, why)) {
        case AtomicFile::Created::Written:
            return Shot::Saved;
        case AtomicFile::Created::Failed:
            return Shot::NotWritten;
        case AtomicFile::Created::Taken:
            break;
        }
    }
}

void reportFailure(Shot shot, const QString &file, const QString &why)
{
    std::fprintf(stderr,
                 shot == Shot::NotTaken   ? "vistrel: no screenshot for %s: %s\n"
                 : shot == Shot::NoNumber ? "vistrel: no name for a screenshot in %s: %s\n"
                                          : "vistrel: cannot write %s: %s\n",
                 QFile::encodeName(file).constData(), why.toLocal8Bit().constData());
}

// The pack chosen for the screen, whose texts the progress shows.
QString languageFile()
{
    return ZConfig(DeviceRoot::path(HandsetPaths::store), false)
        .readEntry(QString::fromLatin1(StoreKeys::languageGroup),
                   QString::fromLatin1(StoreKeys::languageKey),
                   QString::fromLatin1(StoreKeys::languageDefault));
}

// When a wait of `intervalMs` that starts now ends.
qint64 afterWait(qint64 intervalMs)
{
    return QDateTime::currentMSecsSinceEpoch() + std::max<qint64>(intervalMs, 0);
}

} // namespace

int storedCounter()
{
    return ZConfig(DeviceRoot::path(HandsetPaths::store), false)
        .readNumEntry(QString::fromLatin1(StoreKeys::counterGroup),
                      QString::fromLatin1(StoreKeys::counterKey), StoreKeys::counterDefault);
}

QString standardOutputProblem()
{
    if (fcntl(STDOUT_FILENO, F_GETFD) < 0)
        return QStringLiteral("standard output is closed: --output - has nowhere to write the "
                              "screenshot");
    if (isatty(STDOUT_FILENO))
        return QStringLiteral("--output - writes no PNG to a terminal: send standard output to "
                              "a file or a program");
    return QString();
}

bool captureScreen(Shooter &shooter, const QString &path)
{
    QString why;
    if (shooter.shoot(path, &why))
        return true;
    reportFailure(Shot::NotWritten, path, why);
    return false;
}

bool captureScreen(const QString &path)
{
    Shooter shooter(SourceChoice::forThisDisplay());
    return captureScreen(shooter, path);
}

void setUpRunHeap()
{
    // Each shot allocates and frees buffers of several MiB. With a fixed
    // threshold they are always mapped afresh and handed back whole, so a
    // long run does not grow the heap shot after shot.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

RunOutcome runSeries(const RunParameters &run)
{
    setUpRunHeap();
    RunStop::install();
    RunLock::hold();

    const Destination destination = destinationOf(run);
    const QString &folder = destination.folder;
    if (!folder.isEmpty())
        AtomicFile::removeStale(folder);

    Shooter shooter(SourceChoice::forThisDisplay()); // chosen once for the run
    shooter.source().setStopSignal(RunStop::fd());
    const QStringList texts =
        LanguagePacks::runTexts(run.language.isEmpty() ? languageFile() : run.language);
    RunOutcome outcome;
    outcome.counter = destination.counter;
    // Where no shot can be taken at all (no display, no source for this
    // desktop), the run says so once and ends, rather than fail each shot
    // after its wait.
    outcome.noSource = shooter.prepare(run.intervalMs);
    if (!outcome.noSource.isEmpty())
        std::fprintf(stderr, "vistrel: no screenshot can be taken: %s\n",
                     outcome.noSource.toLocal8Bit().constData());
    const int shots = outcome.noSource.isEmpty() ? run.shots : 0;
    const std::unique_ptr<RunProgress> progress =
        run.quiet ? std::make_unique<RunProgress>() : RunProgress::forThisSession(shots, texts);
    // The screen stays awake from the first wait to the last shot.
    std::unique_ptr<KeepAwake> awake = shots > 0 ? KeepAwake::forThisSession() : nullptr;
    if (shots > 0)
        progress->started(afterWait(run.intervalMs));
    pid_t lastAlert = -1;
    // A stop ends a wait at once; a shot under way is finished first.
    for (int shot = 1; shot <= shots && !RunStop::requested(); ++shot) {
        // The progress goes off the screen a little before the shot; the
        // time that takes does not put the shot off.
        const qint64 interval = std::max<qint64>(run.intervalMs, 0);
        const qint64 due = monotonicNs() + interval * 1000000;
        const qint64 lead = std::min(progress->leadMs(), interval);
        if (!waitUntil(due - lead * 1000000, RunStop::fd()))
            break;
        progress->beforeShot();
        if (!waitUntil(due, RunStop::fd()))
            break;
        QString file, why;
        const Shot done = saveShot(shooter, folder, &outcome.counter, &file, &why);
        const bool ok = done == Shot::Saved;
        ++outcome.taken;
        if (ok) {
            ++outcome.saved;
        } else {
            reportFailure(done, file, why);
            if (outcome.firstFailure.isEmpty())
                outcome.firstFailure = why;
        }
        // Nothing more can be saved without replacing a file.
        if (done == Shot::NoNumber)
            break;
        const pid_t alert = run.quiet ? -1 : startAlert();
        // The last alert plays while the run puts its files and the store
        // on the disk; the next shot's wait starts after the alert.
        if (shot < shots && !RunStop::requested())
            HandsetProgram::wait(alert);
        else
            lastAlert = alert;
        progress->shotTaken(outcome.taken, file, ok, shot < shots ? afterWait(run.intervalMs) : -1);
    }
    outcome.stopped = RunStop::requested();
    awake.reset();
    progress->finished();
    // The files' names are on the disk before the notice announces them.
    if (!folder.isEmpty())
        AtomicFile::syncFolder(folder);
    if (destination.storesCounter) {
        const QString path = DeviceRoot::path(HandsetPaths::store);
        ZConfig store(path, true);
        store.setStopSignal(RunStop::fd()); // a stop ends the wait for another's lock
        // Another run on this device root may have gone further meanwhile.
        if (!store.raiseNumEntry(QString::fromLatin1(StoreKeys::counterGroup),
                                 QString::fromLatin1(StoreKeys::counterKey), outcome.counter)) {
            outcome.notStored = store.errorString();
            std::fprintf(stderr, "vistrel: cannot store the last number, %d, in %s: %s\n",
                         outcome.counter, QFile::encodeName(path).constData(),
                         outcome.notStored.toLocal8Bit().constData());
        }
    }
    HandsetProgram::wait(lastAlert);

    if (!run.quiet)
        showNotice(destination.place, outcome.stopped ? outcome.taken : run.shots, outcome, texts);
    RunLock::release();
    return outcome;
}

void runFromScreen(const QString &language)
{
    if (!param)
        return;
    RunParameters run;
    run.shots = param->times;
    run.intervalMs = qint64(param->interval) * 1000;
    run.savePath = param->savePath;
    run.location = aux;
    run.counter = val;
    run.language = language;
    val = runSeries(run).counter;
    delete param;
    param = nullptr;
}

void snap()
{
    runFromScreen(QString());
    ProcessExit::now(0);
}
