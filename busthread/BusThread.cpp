#include "BusThread.h"

#include "ProcessExit.h"

#include <QDeadlineTimer>

BusThread::BusThread(const QString &connectionName)
    : name(connectionName + QString::number(quintptr(this), 16))
{
    context.moveToThread(this);
    start();
}

BusThread::~BusThread()
{
    quit();
    wait();
}

void BusThread::post(std::function<void(QDBusConnection &)> work)
{
    // Queued to the thread's event loop, which starts once it is connected.
    QMetaObject::invokeMethod(
        &context,
        [this, work = std::move(work)] {
            QDBusConnection bus(name);
            work(bus);
        },
        Qt::QueuedConnection);
}

void BusThread::run()
{
    QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    exec();
    QDBusConnection::disconnectFromBus(name);
}

void BusThread::finish(BusThread *thread, int ms)
{
    // After what was posted before: quit() alone would drop it.
    thread->post([thread](QDBusConnection &) { thread->quit(); });
    if (thread->wait(QDeadlineTimer(ms))) {
        delete thread;
        return;
    }
    ProcessExit::leaveThread();
}
