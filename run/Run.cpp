#include "Run.h"

#include "AtomicFile.h"
#include "CaptureSettings.h"
#include "Destination.h"
#include "EarlierNotices.h"
#include "KeepAwake.h"
#include "LanguagePacks.h"
#include "ProcessExit.h"
#include "ProcessServices.h"
#include "ProcessState.h"
#include "RunNotice.h"
#include "RunProgress.h"
#include "Shooter.h"
#include "ShotFile.h"

#include <QFile>

#include <algorithm>
#include <cstdio>

RunOutcome runSeries(const RunParameters &run, RunServices &services)
{
    const Destination destination = destinationOf(run, services.hasStore());
    const QString &folder = destination.folder;
    if (!folder.isEmpty())
        AtomicFile::removeStale(folder);
    // An earlier run's notice is no part of this run's pictures; one that
    // fades out is gone a moment after.
    const qint64 noticesGoneNs = services.takeDownNotices()
                                     ? services.clockNs() + EarlierNotices::goneMs * qint64(1000000)
                                     : 0;

    // The source is chosen once for the run.
    Shooter shooter(services.source(), {run.format, run.quality, run.skipUnchanged});
    shooter.source().setStopSignal(services.stopSignal());
    const QStringList texts =
        LanguagePacks::runTexts(run.language.isEmpty() ? services.languageFile() : run.language);
    RunOutcome outcome;
    QString lastFile; // the last one saved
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
        run.quiet ? std::make_unique<RunProgress>() : services.progress(shots, texts);
    // The screen stays awake from the first wait to the last shot.
    std::unique_ptr<KeepAwake> awake = shots > 0 ? services.keepAwake() : nullptr;
    const qint64 interval = std::max<qint64>(run.intervalMs, 0);
    if (shots > 0)
        progress->started(services.wallMs() + interval);
    // A stop ends a wait at once; a shot under way is finished first.
    for (int shot = 1; shot <= shots && !services.stopRequested(); ++shot) {
        // The progress goes off the screen a little before the shot; the
        // time that takes does not put the shot off.
        const qint64 due =
            std::max(services.clockNs() + interval * 1000000, shot == 1 ? noticesGoneNs : 0);
        const qint64 lead = std::min(progress->leadMs(), interval);
        if (!services.waitUntil(due - lead * 1000000))
            break;
        progress->beforeShot();
        if (!services.waitUntil(due))
            break;
        progress->awaitWithdrawn();
        QString file, why;
        const int counter = outcome.counter;
        const Shot done = saveShot(shooter, folder, &outcome.counter, &file, &why);
        const bool ok = done == Shot::Saved || done == Shot::Unchanged;
        // A display that has gone takes no more shots: the run says so once
        // and ends with what it has saved, the lost shot's number unused.
        if (!ok)
            outcome.lost = shooter.source().lost();
        if (!outcome.lost.isEmpty()) {
            outcome.counter = counter;
            if (outcome.firstFailure.isEmpty())
                outcome.firstFailure = outcome.lost;
            std::fprintf(stderr, "vistrel: no more screenshots can be taken: %s; %d of %d saved\n",
                         outcome.lost.toLocal8Bit().constData(), outcome.saved, run.shots);
            break;
        }
        ++outcome.taken;
        if (done == Shot::Unchanged) {
            ++outcome.unchanged;
        } else if (ok) {
            ++outcome.saved;
            lastFile = file;
        } else {
            reportFailure(done, file, why);
            if (outcome.firstFailure.isEmpty())
                outcome.firstFailure = why;
        }
        // Nothing more can be saved without replacing a file.
        if (done == Shot::NoNumber)
            break;
        if (!run.quiet)
            services.startAlert();
        // The last alert plays while the run puts its files and the store
        // on the disk; the next shot's wait starts after the alert.
        if (shot < shots && !services.stopRequested())
            services.waitForAlert();
        progress->shotTaken(outcome, file, done == Shot::Saved,
                            shot < shots ? services.wallMs() + interval : -1);
    }
    outcome.stopped = services.stopRequested();
    awake.reset();
    progress->finished();
    // The files' names are on the disk before the notice announces them.
    if (!folder.isEmpty())
        AtomicFile::syncFolder(folder);
    if (destination.storesCounter) {
        outcome.notStored = services.storeCounter(outcome.counter);
        if (!outcome.notStored.isEmpty())
            std::fprintf(stderr, "vistrel: cannot store the last number, %d, in %s: %s\n",
                         outcome.counter, QFile::encodeName(services.storePath()).constData(),
                         outcome.notStored.toLocal8Bit().constData());
    }
    services.waitForAlert();

    if (!run.quiet)
        services.showNotice(noticeArguments(destination.place,
                                            outcome.stopped ? outcome.taken : run.shots, outcome,
                                            texts),
                            folder, lastFile, texts.at(LanguagePacks::OpenFolder));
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
    ProcessServices services;
    val = runSeries(run, services).counter;
    delete param;
    param = nullptr;
}

void snap()
{
    runFromScreen(QString());
    ProcessExit::now(0);
}
