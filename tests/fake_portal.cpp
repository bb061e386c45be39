// A desktop portal for the tests, where the real one cannot be made to do
// what a test needs: name a file of the test's choosing, refuse, never
// answer, or give up on GNOME's question as GNOME 48 does. It behaves as the strictest real portal
// does: the answer is a Response signal sent to the caller alone, on the request's object, whose
// path comes from the caller's handle_token. It logs each call it gets, a
// line each, to standard output, and prints "ready" once it owns its name:
//   fake_portal answer FILE | copies FILE | refuse | never | absent | late FILE
// "copies" answers each request with a copy of FILE made for it, as a real
// portal writes a file for each screenshot.
// "absent" owns the portal's name and offers no Screenshot interface, as the
// real portal does where no backend offers one. "late" stands in for GNOME
// Shell too (org.gnome.Shell), whose question is the request's object:
// it fails the first request at once, its question up for 1.5 s more, as if
// answered late, and answers later ones with FILE.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

void log(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

void rewrite(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadWrite))
        return;
    const QByteArray bytes = file.readAll();
    file.seek(0);
    file.write(bytes);
}

} // namespace

class Request : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public slots:
    void Close() { log(QStringLiteral("Close")); }
};

class ScreenshotPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
    Q_PROPERTY(uint version READ version)

public:
    uint version() const { return 2; }

    ScreenshotPortal(QString mode, QString file) : mode(std::move(mode)), file(std::move(file)) {}

public slots:
    QDBusObjectPath Screenshot(const QString &, const QVariantMap &options)
    {
        log(QStringLiteral("Screenshot"));
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender +
                             QLatin1Char('/') +
                             options.value(QStringLiteral("handle_token")).toString();
        QDBusConnection::sessionBus().registerObject(path, new Request,
                                                     QDBusConnection::ExportAllSlots);
        const bool late = ++requests == 1 && mode == QLatin1String("late");
        if (late)
            QTimer::singleShot(1500, this,
                               [path] { QDBusConnection::sessionBus().unregisterObject(path); });
        if (mode != QLatin1String("never")) {
            QTimer::singleShot(
                50, this, [this, late, path, number = requests, caller = message().service()] {
                    QDBusMessage response = QDBusMessage::createTargetedSignal(
                        caller, path, QStringLiteral("org.freedesktop.portal.Request"),
                        QStringLiteral("Response"));
                    const bool answers = mode == QLatin1String("answer") ||
                                         mode == QLatin1String("copies") ||
                                         (mode == QLatin1String("late") && !late);
                    // The picture of a later request is written anew: made after it.
                    if (answers && mode == QLatin1String("late"))
                        rewrite(file);
                    QString given = file;
                    if (mode == QLatin1String("copies")) {
                        given = file + QLatin1Char('.') + QString::number(number);
                        QFile::copy(file, given);
                    }
                    response << uint(answers ? 0 : 2)
                             << QVariantMap{
                                    {QStringLiteral("uri"),
                                     answers ? QUrl::fromLocalFile(given).toString() : QString()}};
                    QDBusConnection::sessionBus().send(response);
                });
        }
        return QDBusObjectPath(path);
    }

private:
    QString mode, file;
    int requests = 0;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(
            stderr, "usage: fake_portal answer FILE | copies FILE | refuse | never | absent | late "
                    "FILE\n");
        return 2;
    }
    ScreenshotPortal screenshot(args.first(), args.value(1));
    QDBusConnection bus = QDBusConnection::sessionBus();
    const bool offered = args.first() != QLatin1String("absent");
    if ((offered && !bus.registerObject(
                        QStringLiteral("/org/freedesktop/portal/desktop"), &screenshot,
                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")) ||
        (args.first() == QLatin1String("late") &&
         !bus.registerService(QStringLiteral("org.gnome.Shell")))) {
        std::fprintf(stderr, "fake_portal: cannot own the portal's name\n");
        return 2;
    }
    log(QStringLiteral("ready"));
    return app.exec();
}

#include "fake_portal.moc"
