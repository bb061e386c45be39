#include "NotificationProgress.h"

#include "BusThread.h"
#include "LanguagePacks.h"
#include "RunStop.h"
#include "ShownPath.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDateTime>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString stopKey = QStringLiteral("stop");

// A service that is there answers at once; one started on demand gets a
// little longer, once. Only the bus thread waits for it.
constexpr int firstAnswerMs = 3000;
constexpr int answerMs = 1000;
// How long the end of a run waits for the notification to be taken away.
constexpr int closeMs = 1500;
// How long before a shot the notification is closed: servers take it off
// the screen at once (dunst) or fade it out (xfce4-notifyd) or slide it away
// (phosh) within a few hundred milliseconds.
constexpr qint64 withdrawMs = 1000;

QString clock(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

void ShownNotification::ActionInvoked(uint notification, const QString &action)
{
    if (notification != 0 && ids.contains(notification) && action == stopKey)
        RunStop::request();
}

void ShownNotification::NotificationClosed(uint notification, uint)
{
    if (notification == 0)
        return;
    // The withdrawal's word may come after the one shown again under the
    // same id: that one is still there.
    if (notification == closing) {
        closing = 0;
        withdrawalDone();
    } else if (notification == id) { // expired or dismissed
        id = 0;
    }
}

void ShownNotification::withdrawalDone()
{
    const std::lock_guard<std::mutex> held(lock);
    ++withdrawalsDone;
    changed.notify_all();
}

NotificationProgress::NotificationProgress(int times, const QStringList &texts)
    : times(times), texts(texts), bus(new BusThread(QStringLiteral("vistrel-progress"))),
      shown(new ShownNotification)
{
    shown->moveToThread(bus);
    bus->post([shown = shown](QDBusConnection &connection) {
        QDBusConnectionInterface *names =
            connection.isConnected() ? connection.interface() : nullptr;
        shown->available = names && (names->isServiceRegistered(service) ||
                                     names->activatableServiceNames().value().contains(service));
        if (shown->available) {
            connection.connect(service, path, interface, QStringLiteral("ActionInvoked"), shown,
                               SLOT(ActionInvoked(uint, QString)));
            connection.connect(service, path, interface, QStringLiteral("NotificationClosed"),
                               shown, SLOT(NotificationClosed(uint, uint)));
        }
    });
}

NotificationProgress::~NotificationProgress()
{
    bus->post([shown = shown](QDBusConnection &) { delete shown; });
    BusThread::finish(bus, closeMs);
}

void NotificationProgress::show(int taken, const QString &body, qint64 nextMs)
{
    // Not shown where it would have to go again before it could be read.
    if (nextMs < 0 || nextMs - QDateTime::currentMSecsSinceEpoch() < 2 * withdrawMs)
        return;
    const QString summary = texts.at(LanguagePacks::Progress).arg(taken).arg(times);
    const QString stopLabel = texts.at(LanguagePacks::StopLabel);
    bus->post([shown = shown, summary, body, stopLabel](QDBusConnection &connection) {
        if (!shown->available)
            return;
        QDBusMessage notify =
            QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
        const QVariantMap hints{
            {QStringLiteral("desktop-entry"), QStringLiteral("org.vistrel.Vistrel")},
            {QStringLiteral("urgency"), QVariant::fromValue(uchar(0))}};
        // It replaces the one withdrawn before the shot: dunst and
        // xfce4-notifyd then keep its id, phosh gives a new one.
        const uint replaces = shown->id != 0 ? shown->id : shown->last;
        notify << QStringLiteral("Vistrel") << replaces << QStringLiteral("org.vistrel.Vistrel")
               << summary << body << QStringList{stopKey, stopLabel} << hints << 0;
        const QDBusMessage reply =
            connection.call(notify, QDBus::Block, shown->last == 0 ? firstAnswerMs : answerMs);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            // A service that does not answer is not asked again in this run.
            shown->available = false;
            return;
        }
        shown->id = shown->last = reply.arguments().value(0).toUInt();
        shown->ids.insert(shown->id);
    });
}

void NotificationProgress::started(qint64 nextMs)
{
    show(0, texts.at(LanguagePacks::Next).arg(clock(nextMs)), nextMs);
}

void NotificationProgress::shotTaken(const RunOutcome &sofar, const QString &file, bool saved,
                                     qint64 nextMs)
{
    QString body = file.isEmpty() ? texts.at(LanguagePacks::UnchangedShot)
                   : saved        ? texts.at(LanguagePacks::Saved).arg(ShownPath::of(file))
                                  : texts.at(LanguagePacks::NotSaved).arg(ShownPath::of(file));
    if (sofar.unchanged > 0)
        body += QLatin1Char('\n') +
                texts.at(LanguagePacks::Counts).arg(sofar.saved).arg(sofar.unchanged);
    if (nextMs >= 0)
        body += QLatin1Char('\n') + texts.at(LanguagePacks::Next).arg(clock(nextMs));
    show(sofar.taken, body, nextMs);
}

// Takes the notification away; the next show() brings it back. The
// withdrawal is done once the server says it closed it (NotificationClosed),
// or at once where nothing is shown or the server will not close it.
void NotificationProgress::close()
{
    ++shown->withdrawalsAsked;
    bus->post([shown = shown](QDBusConnection &connection) {
        if (!shown->available || shown->id == 0) {
            shown->withdrawalDone();
            return;
        }
        QDBusMessage close = QDBusMessage::createMethodCall(service, path, interface,
                                                            QStringLiteral("CloseNotification"));
        close << shown->id;
        shown->closing = shown->id;
        shown->id = 0;
        if (connection.call(close, QDBus::Block, answerMs).type() != QDBusMessage::ReplyMessage &&
            shown->closing != 0) {
            shown->closing = 0;
            shown->withdrawalDone();
        }
    });
}

void NotificationProgress::finished()
{
    close();
}

qint64 NotificationProgress::leadMs() const
{
    return withdrawMs;
}

void NotificationProgress::beforeShot()
{
    close();
}

// The shot waits for the server's word that the notification is closed,
// which it normally had long before; a server that never says so holds it
// up for answerMs at the most. wlroots' screen copy, asked then, copies the
// next frame the compositor draws, without the notification.
void NotificationProgress::awaitWithdrawn()
{
    std::unique_lock<std::mutex> held(shown->lock);
    shown->changed.wait_for(held, std::chrono::milliseconds(answerMs), [shown = shown] {
        return shown->withdrawalsDone >= shown->withdrawalsAsked;
    });
}
