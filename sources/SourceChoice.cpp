#include "SourceChoice.h"

#include "BusSourcesModule.h"
#include "DesktopList.h"
#include "ImageCopySource.h"
#include "ProgramModule.h"
#include "ScreencopySource.h"
#include "SessionBus.h"
#include "SourceRegistry.h"
#include "UnavailableSource.h"
#include "X11Source.h"

#include <QCoreApplication>
#include <QVariant>

namespace SourceChoice {

namespace {

// The Qt platforms of this process's windows, in the order Qt tries them.
// A GUI application says which one it has taken; a process without windows
// (a run from the command line) lists the ones Qt would try: those asked
// for, else as Qt 6 orders them, Wayland first in a Wayland session or
// beside a Wayland display, then X11.
QString platformNames()
{
    // Read by name, which keeps this code out of Qt's GUI library.
    const QCoreApplication *app = QCoreApplication::instance();
    const QString taken = app ? app->property("platformName").toString() : QString();
    if (!taken.isEmpty())
        return taken;
    const QString asked = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!asked.isEmpty()) {
        QStringList names = asked.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &name : names)
            name = name.section(QLatin1Char(':'), 0, 0); // without its options
        return names.join(QLatin1Char(';'));
    }
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
        qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return QStringLiteral("wayland;xcb");
    return QStringLiteral("xcb");
}

Decision chosen(Kind kind, const QString &why = QString())
{
    return {Need::Nothing, kind, why};
}

// Loads the bus sources' module, whose sources register as it loads; an
// empty text when it is loaded, else why it cannot be.
QString busModuleLoaded()
{
    QString why;
    if (ProgramModule::entry<BusSourcesModule>(&why))
        return QString();
    return why;
}

XServerFacts factsOf(const X11Source &x)
{
    XServerFacts facts;
    facts.reachable = x.connected();
    if (facts.reachable) {
        facts.xwaylandExtension = x.hasExtension("XWAYLAND");
        // Only asked where the extension does not already say it.
        if (!facts.xwaylandExtension)
            facts.outputNames = x.outputNames();
    }
    return facts;
}

// What a compositor that answered offers.
CompositorFacts factsOf(const WaylandDesktop &wayland)
{
    CompositorFacts facts;
    facts.answered = true;
    facts.screencopy = ScreencopySource::offeredBy(wayland);
    facts.imageCopy = ImageCopySource::offeredBy(wayland);
    if (!facts.screencopy && !facts.imageCopy) {
        facts.why = WaylandSource::noCopy();
        // What another source's picture of this desktop can be.
        facts.desktop = wayland.desktopPixels();
    }
    return facts;
}

} // namespace

std::optional<Kind> kindNamed(const QString &name)
{
    for (const SourceRow &row : sourceTable) {
        if (name == nameOf(row.kind))
            return row.kind;
    }
    return std::nullopt;
}

QStringList names()
{
    QStringList all;
    for (const SourceRow &row : sourceTable)
        all << nameOf(row.kind);
    return all;
}

QString forcedProblem(const QString &forced)
{
    if (forced.isEmpty() || kindNamed(forced))
        return QString();
    return QStringLiteral("VISTREL_SOURCE=%1 names no screen source; it takes one of: %2")
        .arg(forced, names().join(QStringLiteral(", ")));
}

bool isXWayland(const XServerFacts &facts)
{
    if (!facts.reachable)
        return false;
    if (facts.xwaylandExtension)
        return true;
    for (const QString &output : facts.outputNames) {
        if (output.startsWith(QLatin1String("XWAYLAND")))
            return true;
    }
    return false;
}

namespace {

// On a Wayland desktop: its compositor's image copy, else its screen copy
// (which wlroots deprecated, and which older compositors alone offer), else
// the bus's sources.
Decision onWayland(const Facts &facts)
{
    if (!facts.compositor)
        return {Need::Compositor, Kind::None, {}};
    if (facts.compositor->imageCopy)
        return chosen(Kind::ImageCopy);
    if (facts.compositor->screencopy)
        return chosen(Kind::Screencopy);
    if (!facts.sessionBus)
        return chosen(Kind::None,
                      QStringLiteral("no source serves this Wayland desktop: %1, and no session "
                                     "bus is known for the desktop portal")
                          .arg(facts.compositor->why));
    // KWin hands its picture over without the portal's file (and without
    // the portal backend's dialog component, which Plasma's QML modules
    // must give); it falls back to the portal itself.
    if (DesktopList::names(facts.desktop, QStringLiteral("KDE")))
        return chosen(Kind::KWin);
    return chosen(Kind::Portal);
}

// On an X display: its root window, unless the display is XWayland's, which
// shows only X programs: the desktop itself belongs to the compositor.
Decision onX(const Facts &facts)
{
    if (facts.xDisplay.isEmpty())
        return facts.waylandDisplay
                   ? onWayland(facts)
                   : chosen(Kind::None,
                            QStringLiteral("there is no display to take a picture of: "
                                           "neither DISPLAY nor WAYLAND_DISPLAY is set"));
    if (!facts.xServer)
        return {Need::XServer, Kind::None, {}};
    if (facts.xServer->reachable && !isXWayland(*facts.xServer))
        return chosen(Kind::X11);
    // An X display out of reach in a Wayland session: the compositor's.
    if (!facts.xServer->reachable && !facts.waylandDisplay)
        return chosen(Kind::None,
                      QStringLiteral("cannot connect to the X display %1").arg(facts.xDisplay));
    return onWayland(facts);
}

} // namespace

Decision decide(const Facts &facts)
{
    if (!facts.forced.isEmpty()) {
        if (const std::optional<Kind> kind = kindNamed(facts.forced))
            return chosen(*kind);
        return chosen(Kind::None, forcedProblem(facts.forced));
    }
    const QStringList platforms = facts.platform.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < platforms.size(); ++i) {
        if (platforms[i] == QLatin1String("xcb"))
            return onX(facts);
        if (!platforms[i].startsWith(QLatin1String("wayland")))
            break;
        if (!facts.compositor)
            return {Need::Compositor, Kind::None, {}};
        // Qt goes on to its next platform where no compositor answers (a
        // WAYLAND_DISPLAY left from an earlier session beside an X server).
        if (facts.compositor->answered || i + 1 == platforms.size())
            return onWayland(facts);
    }
    // Qt on another platform (tests, VNC): the X display is taken unasked.
    return chosen(Kind::X11);
}

Facts environmentFacts()
{
    Facts facts;
    facts.forced = qEnvironmentVariable("VISTREL_SOURCE");
    facts.platform = platformNames();
    facts.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    facts.desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    facts.xDisplay = qEnvironmentVariable("DISPLAY");
    facts.waylandDisplay = qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    facts.sessionBus = sessionBusKnown();
    return facts;
}

std::unique_ptr<ScreenSource> make(Kind kind, QSize desktop)
{
    if (kind == Kind::None)
        return std::make_unique<UnavailableSource>(Kind::None,
                                                   QStringLiteral("no source serves this display"));
    const QString why = rowOf(kind).inBusModule ? busModuleLoaded() : QString();
    if (const Factory factory = why.isEmpty() ? factoryOf(kind) : nullptr)
        return factory(desktop);
    return std::make_unique<UnavailableSource>(
        kind, QStringLiteral("the %1 source cannot be loaded: %2")
                  .arg(nameOf(kind),
                       why.isEmpty() ? QStringLiteral("its code registers no factory") : why));
}

std::unique_ptr<ScreenSource> forThisDisplay()
{
    Facts facts = environmentFacts();
    // The connections made to learn the facts are kept for the source.
    std::unique_ptr<X11Source> x11;
    std::unique_ptr<WaylandDesktop> wayland;
    for (;;) {
        const Decision decision = decide(facts);
        switch (decision.need) {
        case Need::XServer:
            x11 = std::make_unique<X11Source>();
            facts.xServer = factsOf(*x11);
            continue;
        case Need::Compositor:
            wayland = WaylandDesktop::connect(QByteArray(), &facts.compositor.emplace().why);
            if (wayland)
                facts.compositor = factsOf(*wayland);
            continue;
        case Need::Nothing:
            break;
        }
        if (decision.kind == Kind::X11 && x11)
            return x11;
        if (decision.kind == Kind::Screencopy && wayland)
            return std::make_unique<ScreencopySource>(std::move(wayland));
        if (decision.kind == Kind::ImageCopy && wayland)
            return std::make_unique<ImageCopySource>(std::move(wayland));
        if (decision.kind == Kind::None)
            return std::make_unique<UnavailableSource>(Kind::None, decision.why);
        return make(decision.kind, facts.compositor ? facts.compositor->desktop : QSize());
    }
}

} // namespace SourceChoice
