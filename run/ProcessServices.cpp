#include "ProcessServices.h"

#include "AtomicFile.h"
#include "CaptureSettings.h"
#include "DeviceRoot.h"
#include "EarlierNotices.h"
#include "HandsetPaths.h"
#include "HandsetProgram.h"
#include "KeepAwake.h"
#include "RunLock.h"
#include "RunProgress.h"
#include "RunStop.h"
#include "SourceChoice.h"
#include "Wait.h"
#include "ZConfig.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <malloc.h>

ProcessServices::ProcessServices(std::unique_ptr<ScreenSource> chosen) : chosen(std::move(chosen))
{
    setUpRunHeap();
    RunStop::install();
    RunLock::hold();
}

ProcessServices::~ProcessServices()
{
    waitForAlert();
    RunLock::release();
}

std::unique_ptr<ScreenSource> ProcessServices::source()
{
    return chosen ? std::move(chosen) : SourceChoice::forThisDisplay();
}

std::unique_ptr<RunProgress> ProcessServices::progress(int shots, const QStringList &texts)
{
    return RunProgress::forThisSession(shots, texts);
}

std::unique_ptr<KeepAwake> ProcessServices::keepAwake()
{
    return KeepAwake::forThisSession();
}

void ProcessServices::startAlert()
{
    waitForAlert();
    alert = HandsetProgram::start(QFile::encodeName(DeviceRoot::path(HandsetPaths::alertPlayer)),
                                  {"-playvol", "4", "-playfile",
                                   QFile::encodeName(DeviceRoot::path(HandsetPaths::alertSound))},
                                  false);
}

void ProcessServices::waitForAlert()
{
    HandsetProgram::wait(alert);
    alert = -1;
}

bool ProcessServices::takeDownNotices()
{
    return EarlierNotices::takeDown(RunStop::fd());
}

void ProcessServices::showNotice(const QByteArrayList &arguments, const QString &folder,
                                 const QString &lastFile, const QString &openLabel)
{
    // By their real paths: the file manager shows the pictures folder the
    // phone's snapshot folder leads to.
    const auto real = [](const QString &path) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        return QFile::encodeName(canonical.isEmpty() ? path : canonical);
    };
    HandsetProgram::run(
        "showQ", arguments, true,
        {"VISTREL_NOTICE_FOLDER=" + real(folder),
         "VISTREL_NOTICE_FILE=" + (lastFile.isEmpty() ? QByteArray() : real(lastFile)),
         "VISTREL_NOTICE_OPEN=" + openLabel.toUtf8()});
}

QString ProcessServices::languageFile()
{
    return ZConfig(DeviceRoot::path(HandsetPaths::store), false)
        .readEntry(QString::fromLatin1(StoreKeys::languageGroup),
                   QString::fromLatin1(StoreKeys::languageKey),
                   QString::fromLatin1(StoreKeys::languageDefault));
}

bool ProcessServices::hasStore()
{
    // Anything at the store folder's name counts: a file there is a store
    // that cannot be written, not a missing card.
    return AtomicFile::exists(QFileInfo(DeviceRoot::path(HandsetPaths::store)).path());
}

QString ProcessServices::storeCounter(int counter)
{
    ZConfig store(storePath(), true);
    store.setStopSignal(RunStop::fd()); // a stop ends the wait for another's lock
    // Another run on this device root may have gone further meanwhile.
    if (store.raiseNumEntry(QString::fromLatin1(StoreKeys::counterGroup),
                            QString::fromLatin1(StoreKeys::counterKey), counter))
        return QString();
    return store.errorString();
}

QString ProcessServices::storePath()
{
    return DeviceRoot::path(HandsetPaths::store);
}

int ProcessServices::stopSignal()
{
    return RunStop::fd();
}

bool ProcessServices::stopRequested()
{
    return RunStop::requested();
}

qint64 ProcessServices::clockNs()
{
    return monotonicNs();
}

bool ProcessServices::waitUntil(qint64 deadlineNs)
{
    return ::waitUntil(deadlineNs, RunStop::fd());
}

qint64 ProcessServices::wallMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

void setUpRunHeap()
{
    // Each shot allocates and frees buffers of several MiB. With a fixed
    // threshold they are always mapped afresh and handed back whole, so a
    // long run does not grow the heap shot after shot.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

int storedCounter()
{
    return ZConfig(DeviceRoot::path(HandsetPaths::store), false)
        .readNumEntry(QString::fromLatin1(StoreKeys::counterGroup),
                      QString::fromLatin1(StoreKeys::counterKey), StoreKeys::counterDefault);
}
