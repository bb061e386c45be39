#pragma once

#include "RunProgress.h"

#include <QObject>
#include <QSet>

#include <condition_variable>
#include <mutex>

class BusThread;
class ShownNotification;

// The progress of a running series as one desktop notification
// (org.freedesktop.Notifications), replaced in place after each shot, with a
// Stop action. Everything it says to the bus goes through one connection on
// a thread of its own (BusThread): the run hands it what to show and never
// waits for the bus, and the Stop action comes back on the same connection
// that showed the notification, the only one some servers tell. Where no
// notification service answers, it shows nothing. It is taken off the screen
// before each shot and shown again after it, under the same id where the
// server allows: a screenshot timer does not take pictures of itself, and a
// Stop picked on the notification shown before counts after it came back.
class NotificationProgress : public RunProgress
{
public:
    NotificationProgress(int times, const QStringList &texts);
    ~NotificationProgress() override;

    void started(qint64 nextMs) override;
    void shotTaken(const RunOutcome &sofar, const QString &file, bool saved,
                   qint64 nextMs) override;
    void finished() override;
    qint64 leadMs() const override;
    void beforeShot() override;
    void awaitWithdrawn() override;

private:
    void show(int taken, const QString &body, qint64 nextMs);
    void close();

    int times;
    QStringList texts;
    BusThread *bus;           // deleted once it ends (BusThread::finish)
    ShownNotification *shown; // lives on the bus thread
};

// The notification as the bus thread keeps it: its ids, and the Stop action,
// which it turns into a stop of the run.
class ShownNotification : public QObject
{
    Q_OBJECT

public:
    bool available = true; // a service answers
    uint id = 0;           // the one on the screen, 0 while none is
    uint last = 0;         // the one shown last, which the next one replaces
    // Every id the server gave in this run: Stop on any of them stops it,
    // however late it comes (dunst's menu tells an id picked before the
    // notification was withdrawn and shown again).
    QSet<uint> ids;

    // Withdrawals asked for and those the server has done (or that needed
    // none), counted; the run waits on the two.
    std::mutex lock;
    std::condition_variable changed;
    int withdrawalsAsked = 0; // the run's thread alone
    int withdrawalsDone = 0;  // under `lock`
    uint closing = 0;         // the id being withdrawn, on the bus thread
    void withdrawalDone();

public slots:
    void ActionInvoked(uint notification, const QString &action);
    void NotificationClosed(uint notification, uint reason);
};
