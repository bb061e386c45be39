#include "Capture.h"

#include "AtomicFile.h"
#include "CaptureSettings.h"
#include "DeviceRoot.h"
#include "HandsetPaths.h"
#include "HandsetProgram.h"
#include "LanguagePacks.h"
#include "ProcessState.h"
#include "RunLock.h"
#include "RunProgress.h"
#include "RunStop.h"
#include "Shooter.h"
#include "Wait.h"
#include "ZConfig.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

namespace {

QString folderOf(int location)
{
    return DeviceRoot::path(location != 0 ? HandsetPaths::cardFolder : HandsetPaths::phoneFolder);
}

// The next number whose file is not there yet, so that no earlier screenshot
// is ever replaced. Numbers wrap around rather than overflow.
QString nextFileName(const QString &folder)
{
    QString name;
    do {
        val = int(unsigned(val) + 1u);
        name = folder + QLatin1String("snap") + QString::number(val, 10) + QLatin1String(".png");
    } while (AtomicFile::exists(name));
    return name;
}

void soundAlert()
{
    HandsetProgram::run(QFile::encodeName(DeviceRoot::path(HandsetPaths::alertPlayer)),
                        {"-playvol", "4", "-playfile",
                         QFile::encodeName(DeviceRoot::path(HandsetPaths::alertSound))},
                        false);
}

void showNotice(int savePath, int times)
{
    const char *const place = savePath != 0 ? "Memory card" : "My Documents";
    char text[256];
    std::snprintf(text, sizeof text,
                  "The interception of a total of%dexaggerate\nGo %s/snapshot View the results",
                  times, place);
    HandsetProgram::run("showQ", {"Screenshots", "complete", text, "2"}, true);
}

// The pack chosen for the screen, whose texts the progress shows.
QString languageFile()
{
    return ZConfig(DeviceRoot::path(HandsetPaths::store), false)
        .readEntry(QString::fromLatin1(StoreKeys::languageGroup),
                   QString::fromLatin1(StoreKeys::languageKey),
                   QString::fromLatin1(StoreKeys::languageDefault));
}

// When a wait of `interval` seconds that starts now ends.
qint64 afterWait(int interval)
{
    return QDateTime::currentMSecsSinceEpoch() + qint64(std::max(interval, 0)) * 1000;
}

} // namespace

bool captureScreen(Shooter &shooter, const QString &path)
{
    QString why;
    if (shooter.shoot(path, &why))
        return true;
    std::fprintf(stderr, "vistrel: cannot write %s: %s\n", QFile::encodeName(path).constData(),
                 why.toLocal8Bit().constData());
    return false;
}

bool captureScreen(const QString &path)
{
    Shooter shooter;
    return captureScreen(shooter, path);
}

void snap()
{
    if (!param)
        std::exit(0);
    // Each shot allocates and frees buffers of several MiB. With a fixed
    // threshold they are always mapped afresh and handed back whole, so a
    // long run does not grow the heap shot after shot.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    RunStop::install();
    RunLock::hold();

    const int interval = param->interval;
    const int times = param->times;
    const int savePath = param->savePath;

    QDir dir;
    dir.setPath(folderOf(savePath));
    if (!dir.exists())
        dir.mkdir(dir.path());
    const QString folder = folderOf(aux);
    AtomicFile::removeStale(folder);

    Shooter shooter; // the display's source, chosen once for the run
    RunProgress progress(times, LanguagePacks::progressTexts(languageFile()));
    if (times > 0)
        progress.started(afterWait(interval));
    int taken = 0;
    // A stop ends a wait at once; a shot under way is finished first.
    for (int shot = 1; shot <= times && !RunStop::requested(); ++shot) {
        if (!waitSeconds(interval, RunStop::fd()))
            break;
        const QString file = nextFileName(folder);
        const bool saved = captureScreen(shooter, file);
        ++taken;
        soundAlert();
        progress.shotTaken(taken, file, saved, shot < times ? afterWait(interval) : -1);
    }
    progress.finished();

    showNotice(savePath, RunStop::requested() ? taken : times);
    delete param;
    param = nullptr;
    ZConfig store(DeviceRoot::path(HandsetPaths::store), true);
    store.writeEntry(QString::fromLatin1(StoreKeys::counterGroup),
                     QString::fromLatin1(StoreKeys::counterKey), val);
    RunLock::release();
    std::fflush(nullptr);
    std::exit(0);
}
