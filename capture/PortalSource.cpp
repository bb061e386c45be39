#include "PortalSource.h"

#include "PngRead.h"
#include "RegularFile.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// A portal may ask the user, or start its backend on demand: it gets longer
// than a compositor, but a run never waits for it without end.
constexpr int answerMs = 60000;
// A screenshot file larger than this is no screenshot, nor a picture whose
// pixels take more memory than this.
constexpr qint64 largestFile = qint64(1) << 30;
constexpr qint64 largestPicture = qint64(256) << 20;

// The path of a request's object, known before the call so that the
// answer cannot slip past (the portal's documented scheme).
QString requestPath(const QDBusConnection &bus, const QString &token)
{
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') +
           token;
}

bool listen(QDBusConnection &bus, const QString &path, PortalRequest *request)
{
    return bus.connect(portalService, path, requestInterface, QStringLiteral("Response"), request,
                       SLOT(Response(uint, QVariantMap)));
}

// The picture of a PNG file's bytes; null when they hold none.
Frame decodePng(const QByteArray &bytes)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.constData(), size_t(bytes.size())))
        return {};
    Frame frame;
    const auto place = [&](int width, int height, qsizetype *bytesPerLine) {
        frame = Frame(width, height);
        *bytesPerLine = frame.bytesPerLine();
        return frame.isNull() ? nullptr : reinterpret_cast<uchar *>(frame.row(0));
    };
    return PngRead::finish(png, largestPicture, place) ? frame : Frame();
}

// The picture in the file the portal wrote. Only a regular file of this
// user's, reached without following a link, is read and then removed: the
// name comes from another process.
Frame takeFile(const QString &path, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status
    {
    };
    const int fd =
        RegularFile::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0, &status);
    if (fd < 0 || status.st_uid != geteuid() || status.st_size > largestFile) {
        if (fd >= 0)
            close(fd);
        *why = QStringLiteral("the desktop portal's file %1 cannot be read").arg(path);
        return {};
    }
    QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
    const ssize_t got = RegularFile::transfer(::pread, fd, bytes.data(), bytes.size());
    close(fd);
    const Frame picture = got == bytes.size() ? decodePng(bytes) : Frame();
    if (picture.isNull()) {
        *why = QStringLiteral("the desktop portal's file %1 holds no picture").arg(path);
        return {};
    }
    ::unlink(name.constData());
    return picture;
}

} // namespace

void PortalRequest::Response(uint code, const QVariantMap &values)
{
    answered = true;
    response = code;
    results = values;
    emit finished();
}

Frame PortalSource::grab(QString *why)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        *why = QStringLiteral("no session bus for the desktop portal");
        return {};
    }
    const QString token = QStringLiteral("vistrel%1_%2").arg(getpid()).arg(++requests);
    PortalRequest request;
    QString path = requestPath(bus, token);
    listen(bus, path, &request);

    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
    call << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("interactive"), false},
                        {QStringLiteral("modal"), false}};
    const QDBusMessage reply = bus.call(call, QDBus::Block, answerMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *why = QStringLiteral("the desktop portal cannot take screenshots: %1")
                   .arg(reply.errorMessage());
        return {};
    }
    // Portals older than the handle_token scheme choose a path of their own.
    const QString given = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (!given.isEmpty() && given != path) {
        bus.disconnect(portalService, path, requestInterface, QStringLiteral("Response"), &request,
                       SLOT(Response(uint, QVariantMap)));
        path = given;
        listen(bus, path, &request);
    }
    if (!request.answered) {
        QEventLoop loop;
        QTimer::singleShot(answerMs, &loop, &QEventLoop::quit);
        QObject::connect(&request, &PortalRequest::finished, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    bus.disconnect(portalService, path, requestInterface, QStringLiteral("Response"), &request,
                   SLOT(Response(uint, QVariantMap)));
    if (!request.answered) {
        *why = QStringLiteral("the desktop portal did not answer");
        return {};
    }
    if (request.response == 1) {
        *why = QStringLiteral("the screenshot was cancelled at the desktop portal");
        return {};
    }
    if (request.response != 0) {
        *why = QStringLiteral("the desktop portal refused or failed the screenshot");
        return {};
    }
    const QUrl uri(request.results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile()) {
        *why = QStringLiteral("the desktop portal gave no local file");
        return {};
    }
    return takeFile(uri.toLocalFile(), why);
}
