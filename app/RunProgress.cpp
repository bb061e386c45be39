#include "RunProgress.h"

#include "LanguagePacks.h"
#include "RunStop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDateTime>
#include <QFileInfo>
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

// Whether a session bus is there to ask. Without an address libdbus would
// try to start a bus of its own, which takes time and helps nobody.
bool sessionBusKnown()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

QString clock(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

void StopAction::ActionInvoked(uint notification, const QString &action)
{
    if (notification != 0 && notification == id.load() && action == stopKey)
        RunStop::request();
}

StopListener::StopListener()
{
    action.moveToThread(this);
    start();
    listening.acquire();
}

StopListener::~StopListener()
{
    quit();
    wait();
}

void StopListener::run()
{
    {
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

RunProgress::RunProgress(int times, const QStringList &texts) : times(times), texts(texts)
{
    if (!sessionBusKnown())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface *names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names)
        return;
    available = names->isServiceRegistered(service) ||
                names->activatableServiceNames().value().contains(service);
    if (available)
        listener = std::make_unique<StopListener>();
}

RunProgress::~RunProgress() = default;

void RunProgress::show(int taken, const QString &body)
{
    if (!available)
        return;
    QDBusMessage notify =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("org.vistrel.Vistrel")},
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(0))}};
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

void RunProgress::started(qint64 nextMs)
{
    show(0, texts.at(LanguagePacks::Next).arg(clock(nextMs)));
}

void RunProgress::shotTaken(int taken, const QString &file, bool saved, qint64 nextMs)
{
    QString body =
        (saved ? texts.at(LanguagePacks::Saved) : texts.at(LanguagePacks::NotSaved)).arg(file);
    if (nextMs >= 0)
        body += QLatin1Char('\n') + texts.at(LanguagePacks::Next).arg(clock(nextMs));
    show(taken, body);
}

void RunProgress::finished()
{
    if (!available || id == 0)
        return;
    QDBusMessage close = QDBusMessage::createMethodCall(service, path, interface,
                                                        QStringLiteral("CloseNotification"));
    close << id;
    QDBusConnection::sessionBus().call(close, QDBus::Block, answerMs);
}

// Its meta-object apart from the window's, which a run without the window
// does not link.
#include "moc_RunProgress.cpp"
