#pragma once

#include "PngReader.h"
#include "PortalPreflight.h"
#include "ScreenSource.h"

#include <QDBusConnection>
#include <QObject>
#include <QSize>
#include <QVariantMap>

#include <memory>
#include <optional>

class BusThread;
struct BusAnswer;

// The desktop portal's screenshot (org.freedesktop.portal.Screenshot), for
// Wayland desktops without screen-copy (GNOME, KDE, ...). The portal saves a
// file; its picture is read and the file removed. Its requests go through a
// connection on a thread of its own: a grab waits for the answer, for a stop
// of the run or for the time a portal gets, whichever comes first.
class PortalSource : public ScreenSource
{
public:
    // How long a portal may take to answer: it may ask the user, or start
    // its backend on demand.
    static constexpr int defaultAnswerMs = 60000;

    // `desktop` is the desktop's size in pixels where it is known: a file
    // larger than a picture of it is not read.
    explicit PortalSource(QSize desktop, int answerMs = defaultAnswerMs);
    ~PortalSource() override;

    PortalSource(const PortalSource &) = delete;
    PortalSource &operator=(const PortalSource &) = delete;

    Frame grab(QString *why) override;
    SourceChoice::Kind kind() const override { return SourceChoice::Kind::Portal; }
    // Whether the portal is there and offers screenshots on this desktop:
    // where none of its backends does (weston), it says so at once.
    QString prepare() override;
    // Where it stands in for KWin that runs without its screenshot
    // interface: KDE's backend takes its pictures through that interface,
    // and answers "cancelled" where it gets none.
    void withoutKWin() { kwinMissing = true; }
    // The monitors as GNOME's display settings give them; nothing on a
    // desktop without them (the portal's picture shows the whole desktop).
    DesktopLayout layout() override;

private:
    QString offered();
    QString preflight();
    QString notServed(const QString &desktop, const QStringList &backends, const QString &why);
    PortalPreflight::Stored stored(const QString &desktop);
    static QString refusedBefore();
    QString askUser(const QString &desktop);
    bool noQuestion(bool *told);
    std::optional<bool> questionUp();
    // A screenshot asked of the portal, which has `ms` to answer.
    Frame request(int ms, QString *why);
    std::shared_ptr<BusAnswer> ask(int ms);
    // The picture of an answered request, or why there is none.
    Frame answerOf(BusAnswer &answer, qint64 askedAtNs, QString *why);
    Frame takeFile(const QString &path, qint64 askedAtNs, QString *why);
    void close(const std::shared_ptr<BusAnswer> &answer);

    QSize largest; // the largest picture the portal may hand over
    int answerMs;
    BusThread *bus;
    QObject *open; // on the bus thread: the requests not yet answered
    unsigned requests = 0;
    bool kwinMissing = false;
    // Once a request has gone unanswered, no other is sent: a portal that
    // asks the user shows one dialog, not one a shot.
    QString unanswered;
    Frame last; // the last picture read, whose memory the next may reuse
    PngReader reader;
};

// One request to the portal on the bus thread: its answer comes as the
// Response signal of the request's object.
class PortalRequest : public QObject
{
    Q_OBJECT

public:
    PortalRequest(std::shared_ptr<BusAnswer> answer, QObject *parent)
        : QObject(parent), answer(std::move(answer))
    {
    }

    // Listens to the request's object at `path` from now on.
    void follow(QDBusConnection &connection, const QString &path);

public slots:
    void Response(uint code, const QVariantMap &values);

private:
    std::shared_ptr<BusAnswer> answer;
};
