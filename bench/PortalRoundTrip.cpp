/*
 * Takes one screenshot over D-Bus, making a blocking call out of the portal's asynchronous answer.
 * It subscribes to the answer, sends the request, then runs a local event loop until the slot or a
 * timer quits it. The slot leaves its results in members that are read once the loop ends.
 */
#include "PortalRoundTrip.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QTimer>
#include <QUrl>

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");

} // namespace

bool PortalRoundTrip::shoot(int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString token = QStringLiteral("vistrel_bench_%1").arg(++requests);
    // The answer comes on an object whose path is known before the call.
    QString sender = bus.baseService().mid(1);
    // The unique name :1.42 becomes 1_42 in the request path.
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    const QString request = QStringLiteral("org.freedesktop.portal.Request");
    const char *slot = SLOT(Response(uint, QVariantMap));
    if (!bus.connect(service, path, request, QStringLiteral("Response"), this, slot))
        return false;
    // Reset for each shot, so that a timeout can't pass off an earlier shot's 0 as success.
    answer = 2;
    uri.clear();
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
    call << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("interactive"), false}};
    bool asked = bus.call(call, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
    if (asked) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    bus.disconnect(service, path, request, QStringLiteral("Response"), this, slot);
    const QString file = QUrl(uri).toLocalFile();
    // A URI that is not a local file gives an empty path and counts as failure.
    return asked && answer == 0 && !file.isEmpty() && QFile::remove(file);
}

void PortalRoundTrip::Response(uint code, const QVariantMap &results)
{
    answer = code;
    uri = results.value(QStringLiteral("uri")).toString();
    loop.quit();
}
