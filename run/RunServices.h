#pragma once

#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class KeepAwake;
class RunProgress;
class ScreenSource;

// What a series of shots uses of the world around it: the screen, the
// desktop's progress and screen saver, the handset's alert and notice
// programs, the settings store, the stop, the clock. A run of the program
// is handed the real ones (ProcessServices); a test hands it its own, so
// that a run's cases need no process and no display.
class RunServices
{
public:
    RunServices() = default;
    virtual ~RunServices() = default;

    RunServices(const RunServices &) = delete;
    RunServices &operator=(const RunServices &) = delete;

    // The source the shots are taken from, chosen once for the run.
    virtual std::unique_ptr<ScreenSource> source() = 0;
    // The progress shown while a run of `shots` goes on, in `texts`
    // (LanguagePacks::runTexts).
    virtual std::unique_ptr<RunProgress> progress(int shots, const QStringList &texts) = 0;
    // Keeps the screen from blanking while it lives.
    virtual std::unique_ptr<KeepAwake> keepAwake() = 0;

    // Starts the alert that follows a shot; waitForAlert() returns once the
    // last one started has ended (at once when none is playing).
    virtual void startAlert() = 0;
    virtual void waitForAlert() = 0;
    // Takes down the end notices that earlier runs left on the screen, before
    // the first shot; whether there was one.
    virtual bool takeDownNotices() = 0;
    // Shows the notice at the end of a run: the notice tool's arguments, the
    // folder of the shots and the last one saved (empty when none was), which
    // the notice may offer to show under the label `openLabel`.
    virtual void showNotice(const QByteArrayList &arguments, const QString &folder,
                            const QString &lastFile, const QString &openLabel) = 0;

    // The language pack the store names for the screen.
    virtual QString languageFile() = 0;
    // Whether the device has a settings store: a handset without a memory
    // card has none.
    virtual bool hasStore() = 0;
    // Raises the stored number of the last screenshot to `counter`: why it
    // could not, or nothing. storePath() names the store in messages.
    virtual QString storeCounter(int counter) = 0;
    virtual QString storePath() = 0;

    // Readable once the run is asked to stop (-1 when nothing can tell);
    // what waits for a server watches it.
    virtual int stopSignal() = 0;
    virtual bool stopRequested() = 0;

    // The monotonic clock, in nanoseconds, and a wait until it reads
    // `deadlineNs`: false when a stop ends the wait first.
    virtual qint64 clockNs() = 0;
    virtual bool waitUntil(qint64 deadlineNs) = 0;
    // The time of day in ms since the epoch, as the progress shows it.
    virtual qint64 wallMs() = 0;
};
