#pragma once

#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

class StopListener;

// The progress of a running series as one desktop notification
// (org.freedesktop.Notifications), replaced in place after each shot, with a
// Stop action. Where no notification service answers, it does nothing.
class RunProgress
{
public:
    // `texts` are the pack's progress texts (LanguagePacks::runTexts).
    RunProgress(int times, const QStringList &texts);
    ~RunProgress();

    RunProgress(const RunProgress &) = delete;
    RunProgress &operator=(const RunProgress &) = delete;

    // Before the first wait: nothing taken yet, the first shot at `next`.
    void started(qint64 nextMs);
    // After shot `taken`: its file and whether it was saved, and when the next
    // one comes (-1 after the last).
    void shotTaken(int taken, const QString &file, bool saved, qint64 nextMs);
    // The run is over: the notification goes away.
    void finished();

private:
    void show(int taken, const QString &body);

    int times;
    QStringList texts;
    bool available = false;
    uint id = 0;
    std::unique_ptr<StopListener> listener;
};

// Turns the notification service's ActionInvoked into a stop of the run.
class StopAction : public QObject
{
    Q_OBJECT

public:
    std::atomic<uint> id{0}; // the notification to listen to; 0 until it is shown

public slots:
    void ActionInvoked(uint notification, const QString &action);
};

// Listens for the Stop action on a thread and a bus connection of its own:
// the run itself never runs an event loop, and a connection's signals reach
// only threads that do.
class StopListener : public QThread
{
public:
    // Starts the thread and returns once it listens.
    StopListener();
    ~StopListener() override;

    StopAction action;

protected:
    void run() override;

private:
    QSemaphore listening;
};
