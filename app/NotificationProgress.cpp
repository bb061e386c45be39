/*
 * Shows a series as one desktop notification and turns its Stop action into a call of `stop`.
 * Calls to the service block the run's own thread, for a bounded time, while StopListener receives
 * ActionInvoked on a second thread. The two threads meet in the atomic action.id, which show()
 * sets after each answered Notify. Once a call fails, `available` goes false and later updates
 * return at once.
 */
#include "NotificationProgress.h"

#include "LanguagePacks.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDateTime>
#include <QThread>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString stopKey = QStringLiteral("stop");

// A service that is there answers at once; one started on demand gets a
// little longer, once.
constexpr int firstAnswerMs = 3000;
constexpr int answerMs = 1000;

QString clock(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

void StopAction::ActionInvoked(uint notification, const QString &action)
{
    // The signal may concern another program's notification, so the id must match; 0 means ours
    // has not been shown yet.
    if (notification != 0 && notification == id.load() && action == stopKey)
        stop();
}

StopListener::StopListener(void (*stop)()) : action(stop)
{
    action.moveToThread(this);
    start();
    // Blocks until run() has connected the signal, so no notification can be shown before its Stop
    // action is heard.
    listening.acquire();
}

StopListener::~StopListener()
{
    // The thread must have ended before the member `action` is destroyed, for run() uses it up to
    // its disconnect.
    quit();
    wait();
}

void StopListener::run()
{
    {
        // The inner block drops this handle before the connection is closed by name below.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                            QStringLiteral("vistrel-stop"));
        bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), &action,
                    SLOT(ActionInvoked(uint, QString)));
        listening.release();
        exec();
        bus.disconnect(service, path, interface, QStringLiteral("ActionInvoked"), &action,
                       SLOT(ActionInvoked(uint, QString)));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("vistrel-stop"));
}

NotificationProgress::NotificationProgress(int times, const QStringList &texts, void (*stop)())
    : times(times), texts(texts)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface *names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names)
        return;
    // A service that is not running still counts if the bus can start it on demand, as the first
    // Notify then does.
    available = names->isServiceRegistered(service) ||
                names->activatableServiceNames().value().contains(service);
    if (available)
        listener = std::make_unique<StopListener>(stop);
}

NotificationProgress::~NotificationProgress() = default;

void NotificationProgress::show(int taken, const QString &body)
{
    if (!available)
        return;
    QDBusMessage notify =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("org.vistrel.Vistrel")},
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(0))}};
    // The id sent here is 0 for the first call, which opens a new notification; later calls send
    // the id last returned, which replaces that one.
    notify << QStringLiteral("Vistrel") << id << QStringLiteral("org.vistrel.Vistrel")
           << texts.at(LanguagePacks::Progress).arg(taken).arg(times) << body
           << QStringList{stopKey, texts.at(LanguagePacks::StopLabel)} << hints << 0;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        notify, QDBus::Block, id == 0 ? firstAnswerMs : answerMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        // A service that does not answer is not asked again in this run.
        available = false;
        return;
    }
    id = reply.arguments().value(0).toUInt();
    listener->action.id = id;
}

void NotificationProgress::started(qint64 nextMs)
{
    show(0, texts.at(LanguagePacks::Next).arg(clock(nextMs)));
}

void NotificationProgress::shotTaken(int taken, const QString &file, bool saved, qint64 nextMs)
{
    QString body =
        (saved ? texts.at(LanguagePacks::Saved) : texts.at(LanguagePacks::NotSaved)).arg(file);
    // A negative nextMs means no shot follows. This line is filled in separately, so a "%1" in the
    // file name is left alone.
    if (nextMs >= 0)
        body += QLatin1Char('\n') + texts.at(LanguagePacks::Next).arg(clock(nextMs));
    show(taken, body);
}

void NotificationProgress::finished()
{
    // With id still 0 nothing was shown, so there is nothing to close.
    if (!available || id == 0)
        return;
    QDBusMessage close = QDBusMessage::createMethodCall(service, path, interface,
                                                        QStringLiteral("CloseNotification"));
    close << id;
    QDBusConnection::sessionBus().call(close, QDBus::Block, answerMs);
}
