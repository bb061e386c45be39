#pragma once

#include "RunServices.h"

#include <sys/types.h>

// The services of a run in a process of the program: the source chosen for
// this display, the session's notification and screen saver, the handset's
// programs under the device root, its settings store, the stop that SIGTERM,
// SIGINT, --stop and the notification's Stop ask for, and the system's
// clocks. While it lives the process holds its run lock (RunLock).
class ProcessServices : public RunServices
{
public:
    // `chosen` is the source for the run, where the caller has set one up;
    // else the one for this display.
    explicit ProcessServices(std::unique_ptr<ScreenSource> chosen = nullptr);
    ~ProcessServices() override;

    std::unique_ptr<ScreenSource> source() override;
    std::unique_ptr<RunProgress> progress(int shots, const QStringList &texts) override;
    std::unique_ptr<KeepAwake> keepAwake() override;
    void startAlert() override;
    void waitForAlert() override;
    bool takeDownNotices() override;
    void showNotice(const QByteArrayList &arguments, const QString &folder, const QString &lastFile,
                    const QString &openLabel) override;
    QString languageFile() override;
    bool hasStore() override;
    QString storeCounter(int counter) override;
    QString storePath() override;
    int stopSignal() override;
    bool stopRequested() override;
    qint64 clockNs() override;
    bool waitUntil(qint64 deadlineNs) override;
    qint64 wallMs() override;

private:
    pid_t alert = -1; // the alert playing, if one is
    std::unique_ptr<ScreenSource> chosen;
};

// The heap as a run sets it up for its shots (ProcessServices does this).
void setUpRunHeap();

// The number of the last screenshot named, as the settings store holds it:
// where a run that does not start from the screen takes `val` from.
int storedCounter();
