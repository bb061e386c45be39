// Which source takes the screenshots, decided from the display that this
// process runs on.
#include "ProgramModule.h"
#include "ScreencopySource.h"
#include "X11Source.h"

#include <QCoreApplication>
#include <QVariant>

#include <utility>

namespace {

// The Qt platform of this process's windows. A process without them (a run
// from the command line) takes the one that Qt would choose: the one asked
// for, else the session's kind.
QString platformName()
{
    // A GUI application says which one it has taken (its platformName
    // property; reading it by name keeps this code out of Qt's GUI library).
    const QCoreApplication *app = QCoreApplication::instance();
    const QString taken = app ? app->property("platformName").toString() : QString();
    if (!taken.isEmpty())
        return taken;
    const QString asked = qEnvironmentVariable("QT_QPA_PLATFORM").section(QLatin1Char(';'), 0, 0);
    if (!asked.isEmpty())
        return asked.section(QLatin1Char(':'), 0, 0);
    const QString session = qEnvironmentVariable("XDG_SESSION_TYPE");
    if (session == QLatin1String("wayland") ||
        (session.isEmpty() && qEnvironmentVariableIsSet("WAYLAND_DISPLAY")))
        return QStringLiteral("wayland");
    return QStringLiteral("xcb");
}

// Stands in for the portal's source when its module cannot be loaded, and
// says why at each grab.
class MissingPortal : public ScreenSource
{
public:
    explicit MissingPortal(QString reason) : reason(std::move(reason)) {}
    Frame grab(QString *why) override
    {
        *why = reason;
        return {};
    }
    QString name() const override { return QStringLiteral("portal"); }

private:
    QString reason;
};

} // namespace

std::unique_ptr<ScreenSource> ScreenSource::forThisDisplay()
{
    const QString platform = platformName();
    bool wayland = platform.startsWith(QLatin1String("wayland"));
    auto x11 = std::make_unique<X11Source>();
    // An X display that XWayland serves shows only X programs: the desktop
    // itself belongs to the Wayland compositor.
    if (!wayland && platform == QLatin1String("xcb"))
        wayland = x11->isXWayland();
    if (!wayland)
        return x11;
    QString why;
    if (auto copy = ScreencopySource::connect(&why))
        return copy;
    return portal();
}

// Its code is in PortalModule.cpp's module: only desktops without screen copy
// load Qt D-Bus and libpng.
std::unique_ptr<ScreenSource> ScreenSource::portal()
{
    QString why;
    const auto make = reinterpret_cast<ScreenSource *(*)()>(
        ProgramModule::resolve(QStringLiteral("vistrel-portal.so"), "vistrelPortalSource", &why));
    if (!make)
        return std::make_unique<MissingPortal>(
            QStringLiteral("the desktop portal's source cannot be loaded: %1").arg(why));
    return std::unique_ptr<ScreenSource>(make());
}
