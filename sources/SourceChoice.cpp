#include "SourceChoice.h"

#include "BusSourcesModule.h"
#include "DesktopList.h"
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

Decision decide(const Facts &facts)
{
    if (!facts.forced.isEmpty()) {
        if (const std::optional<Kind> kind = kindNamed(facts.forced))
            return chosen(*kind);
        return chosen(Kind::None, forcedProblem(facts.forced));
    }
    bool wayland = facts.platform.startsWith(QLatin1String("wayland"));
    // An X display that XWayland serves shows only X programs: the desktop
    // itself belongs to the Wayland compositor.
    if (!wayland && facts.platform == QLatin1String("xcb")) {
        if (facts.xDisplay.isEmpty() && !facts.waylandDisplay)
            return chosen(Kind::None, QStringLiteral("there is no display to take a picture of: "
                                                     "neither DISPLAY nor WAYLAND_DISPLAY is set"));
        if (!facts.xServer)
            return {Need::XServer, Kind::None, {}};
        // An X display out of reach in a Wayland session: the compositor's.
        if (!facts.xServer->reachable && !facts.waylandDisplay)
            return chosen(Kind::None,
                          QStringLiteral("cannot connect to the X display %1").arg(facts.xDisplay));
        wayland = !facts.xServer->reachable || isXWayland(*facts.xServer);
    }
    if (!wayland)
        return chosen(Kind::X11);
    if (!facts.compositor)
        return {Need::Compositor, Kind::None, {}};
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

Facts environmentFacts()
{
    Facts facts;
    facts.forced = qEnvironmentVariable("VISTREL_SOURCE");
    facts.platform = platformName();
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
    std::unique_ptr<ScreencopySource> copy;
    for (;;) {
        const Decision decision = decide(facts);
        switch (decision.need) {
        case Need::XServer:
            x11 = std::make_unique<X11Source>();
            facts.xServer = factsOf(*x11);
            continue;
        case Need::Compositor: {
            CompositorFacts compositor;
            copy = ScreencopySource::connect(&compositor.why, &compositor.desktop);
            compositor.screencopy = copy != nullptr;
            facts.compositor = compositor;
            continue;
        }
        case Need::Nothing:
            break;
        }
        if (decision.kind == Kind::X11 && x11)
            return x11;
        if (decision.kind == Kind::Screencopy && copy)
            return copy;
        if (decision.kind == Kind::None)
            return std::make_unique<UnavailableSource>(Kind::None, decision.why);
        return make(decision.kind, facts.compositor ? facts.compositor->desktop : QSize());
    }
}

} // namespace SourceChoice
