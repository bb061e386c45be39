#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QThread>

#include <functional>

// A private connection to the session bus on a thread of its own. Whatever
// talks to the bus through it (connecting, calls, signals) holds up this
// thread alone: a bus or a service that answers late or never delays nobody
// else. Work is handed over with post() and done on the thread, in order,
// once the connection is made (or has failed: then it is not connected).
class BusThread : public QThread
{
public:
    // `connectionName` names the connection, with a part that keeps it apart
    // from other threads' of the same name.
    explicit BusThread(const QString &connectionName);
    ~BusThread() override;

    BusThread(const BusThread &) = delete;
    BusThread &operator=(const BusThread &) = delete;

    // Runs `work` on the thread with the connection. It never waits.
    void post(std::function<void(QDBusConnection &)> work);

    // Ends the thread after what was posted, waiting `ms` at the most. A
    // thread that has not ended by then is stuck on the bus: it is left
    // running (ProcessExit) and the object with it, never to be deleted.
    static void finish(BusThread *thread, int ms);

protected:
    void run() override;

private:
    QString name;
    QObject context;
};
