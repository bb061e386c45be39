#include "ScreenSaverInhibit.h"

#include "BusThread.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {

// A service that is there answers at once; only the bus thread waits.
constexpr int answerMs = 2000;
// How long the end of a run waits for the hold to be given back.
constexpr int releaseMs = 1000;
// GNOME's session manager: the hold is on idleness.
constexpr uint inhibitIdle = 8;

const QString reason = QStringLiteral("Taking a series of screenshots");

// A screen saver's bus interface and its calls.
struct Interface
{
    QString service, path, name, inhibit, release;
};

const Interface freeDesktop{QStringLiteral("org.freedesktop.ScreenSaver"),
                            QStringLiteral("/org/freedesktop/ScreenSaver"),
                            QStringLiteral("org.freedesktop.ScreenSaver"),
                            QStringLiteral("Inhibit"), QStringLiteral("UnInhibit")};
const Interface gnomeSession{QStringLiteral("org.gnome.SessionManager"),
                             QStringLiteral("/org/gnome/SessionManager"),
                             QStringLiteral("org.gnome.SessionManager"), QStringLiteral("Inhibit"),
                             QStringLiteral("Uninhibit")};

} // namespace

// The hold as the bus thread keeps it.
struct ScreenSaverInhibit::Hold
{
    const Interface *by = nullptr; // null while nothing is held
    uint cookie = 0;
};

ScreenSaverInhibit::ScreenSaverInhibit()
    : bus(new BusThread(QStringLiteral("vistrel-awake"))), hold(std::make_shared<Hold>())
{
    bus->post([hold = hold](QDBusConnection &connection) {
        QDBusConnectionInterface *names =
            connection.isConnected() ? connection.interface() : nullptr;
        // Only a screen saver that runs is asked: none is started for the run.
        const Interface *by = !names                                             ? nullptr
                              : names->isServiceRegistered(freeDesktop.service)  ? &freeDesktop
                              : names->isServiceRegistered(gnomeSession.service) ? &gnomeSession
                                                                                 : nullptr;
        if (!by)
            return;
        QDBusMessage call =
            QDBusMessage::createMethodCall(by->service, by->path, by->name, by->inhibit);
        if (by == &gnomeSession)
            call << QStringLiteral("org.vistrel.Vistrel") << 0u << reason << inhibitIdle;
        else
            call << QStringLiteral("Vistrel") << reason;
        const QDBusMessage reply = connection.call(call, QDBus::Block, answerMs);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return;
        hold->by = by;
        hold->cookie = reply.arguments().value(0).toUInt();
    });
}

ScreenSaverInhibit::~ScreenSaverInhibit()
{
    bus->post([hold = hold](QDBusConnection &connection) {
        if (!hold->by)
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(hold->by->service, hold->by->path,
                                                           hold->by->name, hold->by->release);
        call << hold->cookie;
        connection.call(call, QDBus::Block, answerMs);
        hold->by = nullptr;
    });
    BusThread::finish(bus, releaseMs);
}
