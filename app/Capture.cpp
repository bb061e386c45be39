#include "Capture.h"

#include "AtomicFile.h"
#include "CaptureSettings.h"
#include "DeviceRoot.h"
#include "HandsetPaths.h"
#include "HandsetProgram.h"
#include "ProcessState.h"
#include "Shooter.h"
#include "Wait.h"
#include "ZConfig.h"

#include <QDir>
#include <QFile>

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
    for (int shot = 1; shot <= times; ++shot) {
        waitSeconds(interval);
        captureScreen(shooter, nextFileName(folder));
        soundAlert();
    }

    showNotice(savePath, times);
    delete param;
    param = nullptr;
    ZConfig store(DeviceRoot::path(HandsetPaths::store), true);
    store.writeEntry(QString::fromLatin1(StoreKeys::counterGroup),
                     QString::fromLatin1(StoreKeys::counterKey), val);
    std::fflush(nullptr);
    std::exit(0);
}
