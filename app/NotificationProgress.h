#pragma once

#include "RunProgress.h"

#include <QObject>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <memory>

class StopListener;

// The progress of a running series as one desktop notification
// (org.freedesktop.Notifications), replaced in place after each shot, with a
// Stop action. Where no notification service answers, it does nothing.
class NotificationProgress : public RunProgress
{
public:
    // `stop` is called, from another thread, when the user picks Stop.
    NotificationProgress(int times, const QStringList &texts, void (*stop)());
    ~NotificationProgress() override;

    void started(qint64 nextMs) override;
    void shotTaken(int taken, const QString &file, bool saved, qint64 nextMs) override;
    void finished() override;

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
    explicit StopAction(void (*stop)()) : stop(stop) {}

    std::atomic<uint> id{0}; // the notification to listen to; 0 until it is shown

public slots:
    void ActionInvoked(uint notification, const QString &action);

private:
    void (*stop)();
};

// Listens for the Stop action on a thread and a bus connection of its own:
// the run itself never runs an event loop, and a connection's signals reach
// only threads that do.
class StopListener : public QThread
{
public:
    // Starts the thread and returns once it listens.
    explicit StopListener(void (*stop)());
    ~StopListener() override;

    StopAction action;

protected:
    void run() override;

private:
    QSemaphore listening;
};
