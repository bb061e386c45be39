// A desktop portal for the tests, where the real one cannot be made to do
// what a test needs: name a file of the test's choosing, refuse, or never
// answer. It behaves as the strictest real portal does: the answer is a
// Response signal sent to the caller alone, on the request's object, whose
// path comes from the caller's handle_token. It logs each call it gets, a
// line each, to standard output, and prints "ready" once it owns its name:
//   fake_portal answer FILE | refuse | never | absent
// "absent" owns the portal's name and offers no Screenshot interface, as the
// real portal does where no backend offers one.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

void log(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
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
        if (mode != QLatin1String("never")) {
            QTimer::singleShot(50, this, [this, path, caller = message().service()] {
                QDBusMessage response = QDBusMessage::createTargetedSignal(
                    caller, path, QStringLiteral("org.freedesktop.portal.Request"),
                    QStringLiteral("Response"));
                const bool answers = mode == QLatin1String("answer");
                response << uint(answers ? 0 : 2)
                         << QVariantMap{
                                {QStringLiteral("uri"),
                                 answers ? QUrl::fromLocalFile(file).toString() : QString()}};
                QDBusConnection::sessionBus().send(response);
            });
        }
        return QDBusObjectPath(path);
    }

private:
    QString mode, file;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: fake_portal answer FILE | refuse | never | absent\n");
        return 2;
    }
    ScreenshotPortal screenshot(args.first(), args.value(1));
    QDBusConnection bus = QDBusConnection::sessionBus();
    const bool offered = args.first() != QLatin1String("absent");
    if ((offered && !bus.registerObject(
                        QStringLiteral("/org/freedesktop/portal/desktop"), &screenshot,
                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "fake_portal: cannot own the portal's name\n");
        return 2;
    }
    log(QStringLiteral("ready"));
    return app.exec();
}

#include "fake_portal.moc"
