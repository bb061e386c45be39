#include "KWinSource.h"

#include "AimedSource.h"
#include "BusAnswer.h"
#include "BusThread.h"
#include "KWinAdmission.h"
#include "KWinScreens.h"
#include "PortalSource.h"
#include "SourceRegistry.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace {

const QString service = QStringLiteral("org.kde.KWin");
const QString path = QStringLiteral("/org/kde/KWin/ScreenShot2");
const QString interface = QStringLiteral("org.kde.KWin.ScreenShot2");
const QString notAuthorized = QStringLiteral("org.kde.KWin.ScreenShot2.Error.NoAuthorized");
// What the bus answers where KWin runs without its screenshot interface (its
// screenshot effect off, or no compositing that offers it).
const QStringList notOffered{QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                             QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                             QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")};
const QString missing = QStringLiteral("missing");

// Where the size of the desktop is not known: the largest desktop that
// Vistrel takes a picture of.
const QSize largestDesktop(16384, 16384);

// The pixel formats KWin hands over, by their number in QImage::Format: the
// 32-bit ones, as words 0xAARRGGBB (4, 5, 6) or as bytes R, G, B, A (16,
// 17, 18).
constexpr uint formatRgb32 = 4, formatArgb32Premultiplied = 6;
constexpr uint formatRgbx8888 = 16, formatRgba8888Premultiplied = 18;

// The path KWin checks the caller by.
QString thisProgram()
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

// Why KWin, on the bus `connection`, keeps this program out.
QString refusal(QDBusConnection &connection)
{
    const QDBusReply<uint> pid = connection.interface()->servicePid(service);
    const QString program = thisProgram();
    return KWinAdmission::refusal(
        interface, program, KWinAdmission::entryOf(program),
        KWinAdmission::dataFolders(KWinAdmission::environmentOf(pid.isValid() ? pid.value() : 0)));
}

// Reads what the pipe `fd` has now onto the end of `bytes`, up to `limit`
// bytes in all: false once the writer has closed it (or it failed).
bool drain(int fd, QByteArray *bytes, qsizetype limit)
{
    for (;;) {
        const qsizetype had = bytes->size();
        const qsizetype room = std::min<qsizetype>(limit - had + 1, 1 << 20);
        bytes->resize(had + room);
        const ssize_t got = ::read(fd, bytes->data() + had, size_t(room));
        bytes->resize(had + std::max<ssize_t>(got, 0));
        if (got > 0 && bytes->size() <= limit)
            continue;
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 && errno == EAGAIN;
    }
}

// How many bytes the picture that KWin described in `results` takes.
qsizetype pictureBytes(const QVariantMap &results)
{
    return results.value(QStringLiteral("stride")).toLongLong() *
           results.value(QStringLiteral("height")).toLongLong();
}

// The picture in `bytes`, as KWin described it in `results`.
Frame framed(const QVariantMap &results, const QByteArray &bytes, QSize largest, QString *why)
{
    const int width = results.value(QStringLiteral("width")).toInt();
    const int height = results.value(QStringLiteral("height")).toInt();
    const qsizetype stride = results.value(QStringLiteral("stride")).toLongLong();
    const uint format = results.value(QStringLiteral("format")).toUInt();
    const QString type = results.value(QStringLiteral("type"), QStringLiteral("raw")).toString();
    if (type != QLatin1String("raw") || format < formatRgb32 ||
        (format > formatArgb32Premultiplied &&
         (format < formatRgbx8888 || format > formatRgba8888Premultiplied))) {
        *why = QStringLiteral("KWin handed over a picture of a kind Vistrel does not read "
                              "(%1, format %2)")
                   .arg(type)
                   .arg(format);
        return {};
    }
    if (width <= 0 || height <= 0 || width > largest.width() || height > largest.height() ||
        stride < qsizetype(width) * 4 || bytes.size() < pictureBytes(results)) {
        *why = QStringLiteral("KWin handed over %1 bytes for a picture of %2x%3, rows %4 apart")
                   .arg(bytes.size())
                   .arg(width)
                   .arg(height)
                   .arg(stride);
        return {};
    }
    Frame frame(width, height);
    if (frame.isNull()) {
        *why = noMemoryFor(QSize(width, height));
        return {};
    }
    for (int y = 0; y < height; ++y) {
        const char *from = bytes.constData() + y * stride;
        quint32 *to = frame.row(y);
        std::memcpy(to, from, size_t(width) * 4);
        if (format >= formatRgbx8888) {
            // Bytes R, G, B, A, read as a word on a little-endian machine:
            // 0xAABBGGRR.
            for (int x = 0; x < width; ++x) {
                const quint32 p = to[x];
                to[x] = (p & 0xff00ff00u) | ((p & 0xffu) << 16) | ((p >> 16) & 0xffu);
            }
        }
    }
    return frame;
}

} // namespace

KWinSource::KWinSource(QSize desktop)
    : desktop(desktop), largest(desktop.isValid() ? desktop * 2 : largestDesktop),
      bus(new BusThread(QStringLiteral("vistrel-kwin")))
{
}

KWinSource::~KWinSource()
{
    // A bus that never answered is not waited for.
    BusThread::finish(bus, 1000);
}

SourceChoice::Kind KWinSource::kind() const
{
    return instead ? instead->kind() : SourceChoice::Kind::KWin;
}

QString KWinSource::prepare()
{
    QString why;
    // A single pixel tells.
    if (!capture(QStringLiteral("CaptureArea"), {0, 0, 1u, 1u}, false, &why).isNull())
        return QString();
    if (stopAsked())
        return QString();
    std::fprintf(stderr,
                 interfaceMissing ? "vistrel: %s; the desktop portal takes the screenshots\n"
                                  : "vistrel: KWin takes no screenshots for this program (%s); "
                                    "the desktop portal takes them\n",
                 why.toLocal8Bit().constData());
    auto portal = std::make_unique<PortalSource>(desktop);
    if (interfaceMissing)
        portal->withoutKWin();
    // The portal takes the whole desktop: the part asked for is cut from it.
    const DesktopArea::Plan plan =
        DesktopArea::plan(area, pointer, portal->abilities(), portal->name());
    if (!plan.note.isEmpty())
        std::fprintf(stderr, "vistrel: %s\n", plan.note.toLocal8Bit().constData());
    instead = aimedSource(std::move(portal), plan);
    instead->setStopSignal(stopFd);
    return instead->prepare();
}

Frame KWinSource::grab(QString *why)
{
    if (instead)
        return instead->grab(why);
    if (!screen.isEmpty())
        return capture(QStringLiteral("CaptureScreen"), {screen}, pointer, why);
    if (!area.isNull())
        return capture(QStringLiteral("CaptureArea"),
                       {area.x(), area.y(), uint(area.width()), uint(area.height())}, pointer, why);
    return capture(QStringLiteral("CaptureWorkspace"), {}, pointer, why);
}

DesktopLayout KWinSource::layout()
{
    auto answer = std::make_shared<BusAnswer>();
    bus->post([answer](QDBusConnection &connection) {
        const QDBusMessage reply = connection.call(
            QDBusMessage::createMethodCall(service, QStringLiteral("/KWin"), service,
                                           QStringLiteral("supportInformation")),
            QDBus::Block, answerMs);
        answer->give(0, {{QString(), reply.arguments().value(0)}}, QString());
    });
    if (answer->waitFor(stopFd, answerMs + 1000) != BusAnswer::Waited::Answered)
        return {};
    {
        const std::lock_guard<std::mutex> hold(answer->lock);
        screens = KWinScreens::fromSupportInformation(answer->values.value(QString()).toString());
    }
    DesktopLayout layout{screens, QRect()};
    for (const Monitor &monitor : screens)
        layout.desktop |= monitor.place;
    return layout;
}

SourceAbilities KWinSource::abilities() const
{
    return instead ? instead->abilities() : SourceAbilities{true, true};
}

void KWinSource::aim(QRect part, bool withPointer)
{
    area = part;
    pointer = withPointer;
    screen.clear();
    for (const Monitor &monitor : screens) {
        if (!area.isNull() && monitor.place == area)
            screen = monitor.name;
    }
}

Frame KWinSource::capture(const QString &method, const QVariantList &arguments, bool withPointer,
                          QString *why)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        *why = QStringLiteral("no pipe for KWin's picture: %1")
                   .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    const int readEnd = ends[0], writeEnd = ends[1];
    auto answer = std::make_shared<BusAnswer>();
    bus->post([answer, writeEnd, method, arguments, withPointer](QDBusConnection &connection) {
        // The call carries a copy of the write end; this one is closed now,
        // so that the pipe ends once KWin has written the picture.
        const QDBusUnixFileDescriptor pipe(writeEnd);
        ::close(writeEnd);
        if (!connection.isConnected()) {
            answer->give(2, {}, QStringLiteral("no session bus for KWin"));
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
        call.setArguments(arguments);
        call << QVariantMap{{QStringLiteral("native-resolution"), true},
                            {QStringLiteral("include-cursor"), withPointer}}
             << QVariant::fromValue(pipe);
        // Only this thread waits; the run reads the pipe meanwhile, so that
        // KWin never waits for room in it.
        const QDBusMessage reply = connection.call(call, QDBus::Block, answerMs);
        if (reply.type() == QDBusMessage::ReplyMessage)
            answer->give(0, qdbus_cast<QVariantMap>(reply.arguments().value(0)), QString());
        else if (reply.errorName() == notAuthorized)
            answer->give(2, {}, refusal(connection));
        else if (notOffered.contains(reply.errorName()))
            answer->give(2, {{missing, true}},
                         QStringLiteral("KWin offers no screenshot interface here (%1: %2)")
                             .arg(interface, reply.errorMessage()));
        else
            answer->give(2, {}, QStringLiteral("KWin: %1").arg(reply.errorMessage()));
    });

    const qsizetype limit = qsizetype(largest.width()) * largest.height() * 4;
    QByteArray bytes;
    bytes.reserve(desktop.isValid() ? qsizetype(desktop.width()) * desktop.height() * 4 : 0);
    const QDeadlineTimer deadline(answerMs);
    bool open = true, answered = false;
    for (;;) {
        {
            const std::lock_guard<std::mutex> hold(answer->lock);
            answered = answer->answered;
            if (answered && !answer->failure.isEmpty())
                break;
            // The whole picture is in once the pipe ends, or once it has
            // given what the answer says it holds.
            if (answered && (!open || bytes.size() >= pictureBytes(answer->values)))
                break;
        }
        pollfd ready[] = {{open ? readEnd : -1, POLLIN, 0},
                          {answered ? -1 : answer->done, POLLIN, 0},
                          {stopFd, POLLIN, 0}};
        const int polled = poll(ready, 3, int(deadline.remainingTime()));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0 || ready[2].revents) {
            ::close(readEnd);
            *why = polled > 0 ? QStringLiteral("the run was stopped before KWin answered")
                              : QStringLiteral("KWin did not answer");
            return {};
        }
        if (ready[0].revents)
            open = drain(readEnd, &bytes, limit) && bytes.size() <= limit;
    }
    ::close(readEnd);
    const std::lock_guard<std::mutex> hold(answer->lock);
    if (!answer->failure.isEmpty()) {
        interfaceMissing = answer->values.value(missing).toBool();
        *why = answer->failure;
        return {};
    }
    return framed(answer->values, bytes, largest, why);
}

namespace {
const SourceChoice::Registration registration(SourceChoice::Kind::KWin,
                                              [](QSize desktop) -> std::unique_ptr<ScreenSource> {
                                                  return std::make_unique<KWinSource>(desktop);
                                              });
} // namespace
