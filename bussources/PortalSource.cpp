#include "PortalSource.h"

#include "BusAnswer.h"
#include "BusThread.h"
#include "MutterMonitors.h"
#include "PngReader.h"
#include "PortalPreflight.h"
#include "PortalQuestion.h"
#include "RegularFile.h"
#include "SourceRegistry.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString storeService = QStringLiteral("org.freedesktop.impl.portal.PermissionStore");
const QString storePath = QStringLiteral("/org/freedesktop/impl/portal/PermissionStore");
// Where GNOME Shell keeps the object of the question it shows. GNOME 43
// also owns org.gnome.Shell.Portal for its questions, GNOME 48 does not: both
// keep the object on the shell's own name.
const QString shell = QStringLiteral("org.gnome.Shell");
const QString questionsPath = QStringLiteral("/org/freedesktop/portal/desktop/request");

// How long the portal may take to say what it offers, and to take a picture
// where it does not ask first: it may start its backend on demand.
constexpr int lookMs = 5000;
constexpr int tryMs = 5000;
// How often a run looks whether GNOME's question is still up.
constexpr int lookEveryMs = 500;
// Where the size of the desktop is not known: the largest desktop that
// Vistrel takes a picture of.
const QSize largestDesktop(16384, 16384);
// A file the portal wrote before it was asked is none of this request's; the
// file system's clock may lag the system's by a tick.
constexpr qint64 clockSlackNs = 1000000000;

qint64 nowNs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

qint64 ns(const timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The path of a request's object, known before the call so that the
// answer cannot slip past (the portal's documented scheme).
QString requestPath(const QDBusConnection &bus, const QString &token)
{
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') +
           token;
}

bool listen(QDBusConnection &bus, const QString &path, PortalRequest *request, bool on)
{
    const QString name = QStringLiteral("Response");
    const char *slot = SLOT(Response(uint, QVariantMap));
    return on ? bus.connect(portalService, path, requestInterface, name, request, slot)
              : bus.disconnect(portalService, path, requestInterface, name, request, slot);
}

// A descriptor of the folder that holds `path`, and the file's name in it.
// Links on the way to the folder are followed: the user's own, such as a
// Pictures folder on another disk. The file itself is opened without
// following one, and what is opened is checked.
int openFolderOf(const QByteArray &path, QByteArray *name)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (!path.startsWith('/') || slash + 1 == path.size())
        return -1;
    *name = path.mid(slash + 1);
    return ::open(slash == 0 ? "/" : path.left(slash).constData(),
                  O_PATH | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

void PortalRequest::follow(QDBusConnection &connection, const QString &path)
{
    QString old;
    {
        const std::lock_guard<std::mutex> hold(answer->lock);
        if (answer->request == path)
            return;
        old = std::exchange(answer->request, path);
    }
    if (!old.isEmpty())
        listen(connection, old, this, false);
    listen(connection, path, this, true);
}

void PortalRequest::Response(uint code, const QVariantMap &values)
{
    answer->give(code, values, QString());
    deleteLater();
}

PortalSource::PortalSource(QSize desktop, int answerMs)
    : largest(desktop.isValid() ? desktop * 2 : largestDesktop), answerMs(answerMs),
      bus(new BusThread(QStringLiteral("vistrel-portal"))), open(new QObject)
{
    open->moveToThread(bus);
}

PortalSource::~PortalSource()
{
    bus->post([open = open](QDBusConnection &) { delete open; });
    // A bus that never answered is not waited for.
    BusThread::finish(bus, 1000);
}

// Asks the portal to close a request it has not answered. Some portals
// leave their dialog all the same.
void PortalSource::close(const std::shared_ptr<BusAnswer> &answer)
{
    bus->post([answer](QDBusConnection &connection) {
        const std::lock_guard<std::mutex> hold(answer->lock);
        // Waited for, briefly: it would be lost with the connection.
        if (!answer->request.isEmpty())
            connection.call(QDBusMessage::createMethodCall(portalService, answer->request,
                                                           requestInterface,
                                                           QStringLiteral("Close")),
                            QDBus::Block, 1000);
    });
}

QString PortalSource::prepare()
{
    const QString notOffered = offered();
    return notOffered.isEmpty() ? preflight() : notOffered;
}

// Whether the portal's interface is there: it is only where a backend
// offers it.
QString PortalSource::offered()
{
    auto answer = std::make_shared<BusAnswer>();
    bus->post([answer](QDBusConnection &connection) {
        if (!connection.isConnected()) {
            answer->give(2, {}, QStringLiteral("no session bus for the desktop portal"));
            return;
        }
        QDBusMessage get = QDBusMessage::createMethodCall(
            portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.portal.Screenshot") << QStringLiteral("version");
        const QDBusMessage reply = connection.call(get, QDBus::Block, lookMs);
        answer->give(0, {},
                     reply.type() == QDBusMessage::ReplyMessage
                         ? QString()
                         : QStringLiteral("the desktop portal offers no screenshots here: %1")
                               .arg(reply.errorMessage()));
    });
    switch (answer->waitFor(stopFd, lookMs + 1000)) {
    case BusAnswer::Waited::Stopped:
        return QString();
    case BusAnswer::Waited::TimedOut:
        return QStringLiteral("the desktop portal did not answer");
    case BusAnswer::Waited::Answered:
        break;
    }
    const std::lock_guard<std::mutex> hold(answer->lock);
    return answer->failure;
}

// Before the first wait: where the desktop asks the user whether screenshots
// are allowed and the answer is not known, the question comes now, while the
// user looks, rather than at the first shot, behind the hidden window; where
// the portal may not serve this desktop at all, one quick request tells.
QString PortalSource::preflight()
{
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    const QStringList backends =
        PortalPreflight::backendDesktops(PortalPreflight::backendFolders());
    PortalPreflight::Step step = PortalPreflight::step(desktop, stored(desktop), backends);
    if (kwinMissing && step == PortalPreflight::Step::Shoot)
        step = PortalPreflight::Step::TryFirst;
    QString why;
    switch (step) {
    case PortalPreflight::Step::Shoot:
        if (PortalPreflight::asks(desktop)) {
            bool told = false;
            noQuestion(&told);
        }
        return QString();
    case PortalPreflight::Step::Refused:
        return refusedBefore();
    case PortalPreflight::Step::AskFirst:
        return askUser(desktop);
    case PortalPreflight::Step::TryFirst:
        if (!request(tryMs, &why).isNull() || stopAsked())
            return QString();
        return notServed(desktop, backends, why);
    }
    return QString();
}

// Why the one quick request before the first wait gave no picture (`why`).
QString PortalSource::notServed(const QString &desktop, const QStringList &backends,
                                const QString &why)
{
    const QString tried =
        unanswered.isEmpty()
            ? why
            : QStringLiteral("the desktop portal did not answer within %1 s").arg(tryMs / 1000);
    if (kwinMissing)
        return QStringLiteral("KWin offers no screenshot interface here, and the desktop portal, "
                              "whose KDE backend takes its pictures through it, took none: %1")
            .arg(tried);
    const QString package = PortalPreflight::backendPackage(desktop);
    if (!package.isEmpty() && !PortalPreflight::hasBackend(desktop, backends))
        return QStringLiteral("the desktop portal has no backend that takes screenshots on %1 "
                              "(%2), and the one it tried in its place took none: install %3")
            .arg(desktop, tried, package);
    return unanswered.isEmpty() ? tried
                                : tried + QStringLiteral(": none of its backends serves "
                                                         "this desktop");
}

QString PortalSource::refusedBefore()
{
    return QStringLiteral("the desktop does not allow programs to take screenshots: "
                          "it was told so when it asked, and keeps that answer");
}

// GNOME's question, asked until an answer counts (PortalQuestion.h). A stop
// ends the waits; nothing but an answer takes a question down.
QString PortalSource::askUser(const QString &desktop)
{
    using PortalQuestion::Next;
    bool toldWaiting = false, toldAsked = false;
    for (;;) {
        if (!noQuestion(&toldWaiting))
            return QString();
        // An answer kept meanwhile, to another request's question, counts.
        switch (stored(desktop)) {
        case PortalPreflight::Stored::Yes:
            return QString();
        case PortalPreflight::Stored::No:
            return refusedBefore();
        case PortalPreflight::Stored::Unknown:
            break;
        }
        if (!std::exchange(toldAsked, true))
            std::fprintf(stderr, "vistrel: waiting for the desktop's question \"Allow "
                                 "Applications to Take Screenshots?\" to be answered\n");
        const qint64 askedAtNs = nowNs(CLOCK_REALTIME) - clockSlackNs;
        const std::shared_ptr<BusAnswer> answer = ask(answerMs);
        QElapsedTimer waited, gone;
        waited.start();
        PortalQuestion::Seen seen;
        Next next = Next::Wait;
        while (next == Next::Wait) {
            if (answer->waitFor(stopFd, lookEveryMs) == BusAnswer::Waited::Stopped) {
                close(answer);
                return QString();
            }
            {
                const std::lock_guard<std::mutex> hold(answer->lock);
                seen.answered = answer->answered;
                seen.code = answer->response;
            }
            const std::optional<bool> up = questionUp();
            seen.shell = up.has_value();
            seen.up = up.value_or(false);
            if (seen.up)
                gone.invalidate();
            else if (seen.seenUp && !gone.isValid())
                gone.start();
            seen.seenUp = seen.seenUp || seen.up;
            seen.goneMs = gone.isValid() ? gone.elapsed() : 0;
            seen.waitedMs = waited.elapsed();
            seen.stored = seen.answered || (seen.seenUp && !seen.up)
                              ? stored(desktop)
                              : PortalPreflight::Stored::Unknown;
            next = PortalQuestion::next(seen, answerMs);
        }
        QString why;
        switch (next) {
        case Next::Wait:
        case Next::Allowed:
        case Next::Cancelled:
        case Next::Refused:
            if (!answerOf(*answer, askedAtNs, &why).isNull())
                return QString();
            return QStringLiteral("the desktop did not allow screenshots: %1").arg(why);
        case Next::TooLate:
            close(answer);
            std::fputs(seen.answered
                           ? "vistrel: nobody answered the desktop's question in time, and it is "
                             "still open: its answer will not count; vistrel asks again once it "
                             "is answered\n"
                       : seen.seenUp ? "vistrel: the desktop's question was answered too late to "
                                       "count; vistrel asks again\n"
                                     : "vistrel: the desktop did not show its question; vistrel "
                                       "asks again\n",
                       stderr);
            toldWaiting = true;
            break;
        case Next::NoAnswer:
            close(answer);
            unanswered = QStringLiteral("the desktop portal did not answer");
            return QStringLiteral("nobody answered the desktop's question whether programs may "
                                  "take screenshots");
        }
    }
}

// Waits while GNOME Shell shows a question: one left up by an earlier run
// would be in the pictures, and would keep this run's from showing. Says so
// once, through `told`. False where the run was stopped.
bool PortalSource::noQuestion(bool *told)
{
    while (questionUp().value_or(false)) {
        if (!std::exchange(*told, true))
            std::fprintf(stderr, "vistrel: waiting for the question the desktop shows to be "
                                 "answered: it would be in the pictures\n");
        pollfd stop{stopFd, POLLIN, 0};
        if (poll(&stop, stopFd >= 0 ? 1 : 0, lookEveryMs) > 0)
            return false;
    }
    return !stopAsked();
}

// Whether GNOME Shell shows a question of the portal's now: it keeps an
// object for it under the requests' path while it does. Nothing where the
// shell does not say.
std::optional<bool> PortalSource::questionUp()
{
    auto answer = std::make_shared<BusAnswer>();
    bus->post([answer](QDBusConnection &connection) {
        QDBusMessage look = QDBusMessage::createMethodCall(
            shell, questionsPath, QStringLiteral("org.freedesktop.DBus.Introspectable"),
            QStringLiteral("Introspect"));
        look.setAutoStartService(false);
        const QDBusMessage reply = connection.call(look, QDBus::Block, lookMs);
        if (reply.type() != QDBusMessage::ReplyMessage)
            answer->give(2, {}, QString());
        else
            answer->give(
                reply.arguments().value(0).toString().contains(QLatin1String("<node name=")) ? 0
                                                                                             : 1,
                {}, QString());
    });
    if (answer->waitFor(stopFd, lookMs + 1000) != BusAnswer::Waited::Answered)
        return std::nullopt;
    const std::lock_guard<std::mutex> hold(answer->lock);
    if (answer->response == 2)
        return std::nullopt;
    return answer->response == 0;
}

// What the permission store holds for programs that are not sandboxed, where
// the desktop asks them.
PortalPreflight::Stored PortalSource::stored(const QString &desktop)
{
    if (!PortalPreflight::asks(desktop))
        return PortalPreflight::Stored::Unknown;
    auto answer = std::make_shared<BusAnswer>();
    bus->post([answer](QDBusConnection &connection) {
        QDBusMessage lookup = QDBusMessage::createMethodCall(storeService, storePath, storeService,
                                                             QStringLiteral("Lookup"));
        lookup << PortalPreflight::storeTable << PortalPreflight::storeId;
        const QDBusMessage reply = connection.call(lookup, QDBus::Block, lookMs);
        QMap<QString, QStringList> permissions;
        if (reply.type() == QDBusMessage::ReplyMessage)
            reply.arguments().value(0).value<QDBusArgument>() >> permissions;
        answer->give(0, {{QString(), permissions.value(QString())}}, QString());
    });
    if (answer->waitFor(stopFd, lookMs + 1000) != BusAnswer::Waited::Answered)
        return PortalPreflight::Stored::Unknown;
    const std::lock_guard<std::mutex> hold(answer->lock);
    return PortalPreflight::fromValues(answer->values.value(QString()).toStringList());
}

DesktopLayout PortalSource::layout()
{
    auto answer = std::make_shared<BusAnswer>();
    auto layout = std::make_shared<DesktopLayout>();
    bus->post([answer, layout](QDBusConnection &connection) {
        QDBusMessage state = QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Mutter.DisplayConfig"),
            QStringLiteral("/org/gnome/Mutter/DisplayConfig"),
            QStringLiteral("org.gnome.Mutter.DisplayConfig"), QStringLiteral("GetCurrentState"));
        state.setAutoStartService(false);
        const DesktopLayout found =
            MutterMonitors::fromCurrentState(connection.call(state, QDBus::Block, lookMs));
        {
            const std::lock_guard<std::mutex> hold(answer->lock);
            *layout = found;
        }
        answer->give(0, {}, QString());
    });
    if (answer->waitFor(stopFd, lookMs + 1000) != BusAnswer::Waited::Answered)
        return {};
    const std::lock_guard<std::mutex> hold(answer->lock);
    return *layout;
}

Frame PortalSource::grab(QString *why)
{
    return request(answerMs, why);
}

Frame PortalSource::request(int ms, QString *why)
{
    if (!unanswered.isEmpty()) {
        *why = unanswered;
        return {};
    }
    const qint64 askedAtNs = nowNs(CLOCK_REALTIME) - clockSlackNs;
    const std::shared_ptr<BusAnswer> answer = ask(ms);
    const BusAnswer::Waited waited = answer->waitFor(stopFd, ms);
    if (waited != BusAnswer::Waited::Answered) {
        close(answer);
        if (waited == BusAnswer::Waited::Stopped) {
            *why = QStringLiteral("the run was stopped before the desktop portal answered");
        } else {
            unanswered = QStringLiteral("the desktop portal did not answer");
            *why = unanswered;
        }
        return {};
    }
    return answerOf(*answer, askedAtNs, why);
}

std::shared_ptr<BusAnswer> PortalSource::ask(int ms)
{
    auto answer = std::make_shared<BusAnswer>();
    const QString token = QStringLiteral("vistrel%1_%2").arg(getpid()).arg(++requests);
    bus->post([answer, token, ms, open = open](QDBusConnection &connection) {
        if (!connection.isConnected()) {
            answer->give(2, {}, QStringLiteral("no session bus for the desktop portal"));
            return;
        }
        auto *request = new PortalRequest(answer, open);
        request->follow(connection, requestPath(connection, token));
        QDBusMessage call = QDBusMessage::createMethodCall(
            portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
        call << QString()
             << QVariantMap{{QStringLiteral("handle_token"), token},
                            {QStringLiteral("interactive"), false},
                            {QStringLiteral("modal"), false}};
        auto *watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, ms), request);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request,
                         [answer, request, connection](QDBusPendingCallWatcher *done) mutable {
                             const QDBusMessage reply = done->reply();
                             if (reply.type() != QDBusMessage::ReplyMessage) {
                                 answer->give(2, {},
                                              QStringLiteral("the desktop portal cannot take "
                                                             "screenshots: %1")
                                                  .arg(reply.errorMessage()));
                                 return;
                             }
                             // Portals older than the handle_token scheme
                             // choose a path of their own.
                             const QString given =
                                 reply.arguments().value(0).value<QDBusObjectPath>().path();
                             if (!given.isEmpty())
                                 request->follow(connection, given);
                         });
    });
    return answer;
}

Frame PortalSource::answerOf(BusAnswer &answer, qint64 askedAtNs, QString *why)
{
    const std::lock_guard<std::mutex> hold(answer.lock);
    if (!answer.failure.isEmpty()) {
        *why = answer.failure;
        return {};
    }
    if (answer.response == 1) {
        *why = kwinMissing ? QStringLiteral("the desktop portal's backend took no screenshot "
                                            "(it answered \"cancelled\", as KDE's does when KWin "
                                            "gives it no picture)")
                           : QStringLiteral("the screenshot was cancelled at the desktop portal");
        return {};
    }
    if (answer.response != 0) {
        *why = QStringLiteral("the desktop portal refused or failed the screenshot");
        return {};
    }
    const QUrl uri(answer.values.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile()) {
        *why = QStringLiteral("the desktop portal gave no local file");
        return {};
    }
    return takeFile(uri.toLocalFile(), askedAtNs, why);
}

// The picture in the file the portal wrote for this request, which is then
// removed. Only a regular file of this user's, made after the request, with
// one name, not itself a link, no larger than a picture of this desktop can
// be, is read, and only such a file is removed: the name comes from another
// process.
Frame PortalSource::takeFile(const QString &path, qint64 askedAtNs, QString *why)
{
    QByteArray name;
    const int folder = openFolderOf(QFile::encodeName(path), &name);
    const int fd = folder < 0 ? -1
                              : ::openat(folder, name.constData(),
                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat status
    {
    };
    const auto fail = [&](const char *what) {
        if (fd >= 0)
            ::close(fd);
        if (folder >= 0)
            ::close(folder);
        *why = QStringLiteral("the desktop portal's file %1 %2").arg(path, QLatin1String(what));
        return Frame();
    };
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return fail("cannot be read");
    if (status.st_uid != geteuid() || status.st_nlink != 1 || ns(status.st_mtim) < askedAtNs ||
        ns(status.st_ctim) < askedAtNs)
        return fail("was not made for this screenshot");
    // A PNG file holds its rows, a filter byte each, in deflate's blocks
    // at the worst stored as they are: a little more than the pixels.
    const qint64 pixelBytes = qint64(largest.width()) * largest.height() * 4;
    const qint64 largestFile = pixelBytes + largest.height() + pixelBytes / 64 + (1 << 20);
    if (status.st_size > largestFile)
        return fail("is larger than a picture of this desktop can be");
    QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
    const ssize_t got = RegularFile::transfer(::pread, fd, bytes.data(), bytes.size());
    if (got != bytes.size())
        return fail("holds no picture");
    const auto fits = [&](int width, int height) {
        return width <= largest.width() && height <= largest.height();
    };
    // The memory of the last picture, unless it is still shown: a run does
    // not map and fault in megabytes for every shot. A file that can be
    // written as it is has its pixels unfiltered only if they are read.
    Frame frame = reader.standing(bytes, pixelBytes, [&](int width, int height) {
        return fits(width, height) ? Frame::reusing(&last, width, height) : Frame();
    });
    const auto place = [&](int width, int height, qsizetype *bytesPerLine) -> uchar * {
        if (!fits(width, height))
            return nullptr;
        frame = Frame::reusing(&last, width, height);
        *bytesPerLine = frame.bytesPerLine();
        return frame.isNull() ? nullptr : reinterpret_cast<uchar *>(frame.row(0));
    };
    QSize size;
    if (frame.isNull() && !reader.read(bytes, pixelBytes, place, &size))
        return fail(fits(size.width(), size.height())
                        ? "holds no picture"
                        : "is larger than a picture of this desktop can be");
    ::unlinkat(folder, name.constData(), 0);
    ::close(fd);
    ::close(folder);
    return frame;
}

namespace {
const SourceChoice::Registration registration(SourceChoice::Kind::Portal,
                                              [](QSize desktop) -> std::unique_ptr<ScreenSource> {
                                                  return std::make_unique<PortalSource>(desktop);
                                              });
} // namespace
