// A desktop notification service for the tests: records every call it gets,
// exactly, one JSON object a line, and can press a notification's "stop"
// action. It owns org.freedesktop.Notifications on the session bus, then
// runs the command and ends with its exit status:
//   notify_server LOG [--stop-after N [--on-first] | --never-answer] [--new-ids]
//                 [--closed-after MS FOLDER] -- COMMAND [ARGUMENT...]
// With --stop-after N it invokes the action "stop" of the notification that
// the (N+1)-th Notify call shows: the one after shot N of a run, or with
// --on-first the first one shown, as a Stop picked late does. As the
// strictest real servers do (dunst), it tells only the connection that
// showed the notification. With --never-answer it records Notify calls and
// never answers them. With --new-ids each notification gets an id of its
// own, whatever it replaces, as phosh gives one that was closed. With
// --closed-after it says a notification is closed MS after it was asked to
// close it, as a server slow to take it off the screen would, and records
// then how many PNG files FOLDER holds.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <cstdio>

class Notifications : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    Notifications(const QString &log, int stopAfter, bool onFirst, bool answers, bool newIds,
                  int closedAfterMs, const QString &folder)
        : log(log), stopAfter(stopAfter), onFirst(onFirst), answers(answers), newIds(newIds),
          closedAfterMs(closedAfterMs), folder(folder)
    {
    }

public slots:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints,
                int timeout)
    {
        const uint id = replaces != 0 && !newIds ? replaces : next++;
        if (first == 0)
            first = id;
        QJsonObject hintNames;
        for (auto it = hints.begin(); it != hints.end(); ++it)
            hintNames.insert(it.key(), it.value().toString());
        record({{"call", "Notify"},
                {"app", app},
                {"replaces", qint64(replaces)},
                {"icon", icon},
                {"summary", summary},
                {"body", body},
                {"actions", QJsonArray::fromStringList(actions)},
                {"hints", hintNames},
                {"timeout", timeout},
                {"id", qint64(id)}});
        if (!answers) {
            setDelayedReply(true);
            return 0;
        }
        if (++notifies == stopAfter + 1)
            QTimer::singleShot(0, this, [id = onFirst ? first : id, caller = message().service()] {
                QDBusMessage action = QDBusMessage::createTargetedSignal(
                    caller, QStringLiteral("/org/freedesktop/Notifications"),
                    QStringLiteral("org.freedesktop.Notifications"),
                    QStringLiteral("ActionInvoked"));
                action << id << QStringLiteral("stop");
                QDBusConnection::sessionBus().send(action);
            });
        return id;
    }

    // Says it closed it, as every real server does.
    void CloseNotification(uint id)
    {
        record({{"call", "CloseNotification"}, {"id", qint64(id)}});
        QTimer::singleShot(closedAfterMs, this, [this, id] {
            if (!folder.isEmpty())
                record({{"call", "NotificationClosed"},
                        {"id", qint64(id)},
                        {"shots", QDir(folder).entryList({QStringLiteral("*.png")}).size()}});
            QDBusMessage closed =
                QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                           QStringLiteral("org.freedesktop.Notifications"),
                                           QStringLiteral("NotificationClosed"));
            closed << id << 3u;
            QDBusConnection::sessionBus().send(closed);
        });
    }

    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

    QString GetServerInformation(QString &vendor, QString &version, QString &protocolVersion)
    {
        vendor = QStringLiteral("Vistrel tests");
        version = QStringLiteral("1");
        protocolVersion = QStringLiteral("1.2");
        return QStringLiteral("notify_server");
    }

private:
    void record(const QJsonObject &call)
    {
        QFile file(log);
        if (file.open(QIODevice::Append))
            file.write(QJsonDocument(call).toJson(QJsonDocument::Compact) + '\n');
    }

    QString log;
    int stopAfter;
    bool onFirst;
    bool answers;
    bool newIds;
    int closedAfterMs;
    QString folder;
    int notifies = 0;
    uint next = 7;
    uint first = 0;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const int split = int(args.indexOf(QStringLiteral("--")));
    if (args.size() < 3 || split < 1) {
        std::fprintf(stderr, "usage: notify_server LOG [--stop-after N [--on-first] | "
                             "--never-answer] [--new-ids] [--closed-after MS FOLDER] -- "
                             "COMMAND...\n");
        return 2;
    }
    const QStringList options = args.mid(1, split - 1);
    const auto given = [&options](const char *option) {
        return options.contains(QLatin1String(option));
    };
    const int stopAt = int(options.indexOf(QStringLiteral("--stop-after")));
    const int stopAfter = stopAt >= 0 ? options.value(stopAt + 1).toInt() : -1;
    const int closedAt = int(options.indexOf(QStringLiteral("--closed-after")));
    Notifications service(args.first(), stopAfter, given("--on-first"), !given("--never-answer"),
                          given("--new-ids"),
                          closedAt >= 0 ? options.value(closedAt + 1).toInt() : 0,
                          closedAt >= 0 ? options.value(closedAt + 2) : QString());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "notify_server: cannot own the service\n");
        return 2;
    }
    QProcess command;
    command.setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(&command, &QProcess::finished, &app, [&](int code, QProcess::ExitStatus how) {
        app.exit(how == QProcess::NormalExit ? code : 128);
    });
    const QStringList commandLine = args.mid(split + 1);
    command.start(commandLine.first(), commandLine.mid(1));
    return app.exec();
}

#include "notify_server.moc"
