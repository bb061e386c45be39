// The choice of a screen source on the desktops people run, from the facts
// each one gives: no server is needed, as the decision is made on facts
// alone. tst_sources takes a few of these rows on real servers end to end.
// The sources' table is checked against the sources made from it, in the
// program and in the bus sources' module, which this test loads as the
// program does.
#include "BusSourcesModule.h"
#include "ProgramModule.h"
#include "SourceChoice.h"

#include <QTemporaryDir>
#include <QtTest>

#include <string>

using namespace SourceChoice;

namespace {

// A desktop as the choice sees it: what the environment says, what its X
// server and compositor would answer if asked, which facts the decision asks
// for, in order, and what it decides.
struct Desktop
{
    Facts environment;
    std::optional<XServerFacts> xServer;
    std::optional<CompositorFacts> compositor;
    QList<Need> asks;
    Kind kind;
    QString why = QString(); // part of the reason, for Kind::None
};

Facts session(const char *platform, const char *desktop = "", bool bus = true)
{
    Facts facts;
    facts.platform = QLatin1String(platform);
    facts.desktop = QLatin1String(desktop);
    facts.sessionType =
        facts.platform == QLatin1String("wayland") ? QStringLiteral("wayland") : QString();
    facts.waylandDisplay = facts.platform == QLatin1String("wayland");
    facts.xDisplay = facts.platform == QLatin1String("wayland") ? QString() : QStringLiteral(":0");
    facts.sessionBus = bus;
    return facts;
}

Facts forcing(const char *name)
{
    Facts facts = session("wayland", "GNOME");
    facts.forced = QLatin1String(name);
    return facts;
}

XServerFacts xServer(bool extension, QStringList outputs = {})
{
    return {true, extension, outputs};
}

const XServerFacts xorg = xServer(false, {"HDMI-1", "DP-2"});
const XServerFacts unreachable{};
const CompositorFacts screencopy{true, true, false, {}, {}};
// sway from 1.11 offers both protocols; a wlroots without screen copy only
// the newer one.
const CompositorFacts bothCopies{true, true, true, {}, {}};
const CompositorFacts imageCopyAlone{true, false, true, {}, {}};
const CompositorFacts noScreencopy{
    true, false, false, QStringLiteral("the Wayland compositor offers no screen copy"), {}};
const CompositorFacts noCompositor{
    false,
    false,
    false,
    QStringLiteral("cannot connect to the Wayland display: No such file or directory"),
    {}};

// A run from the command line, which has no platform of its own yet: Qt's
// order for a Wayland session, or for a WAYLAND_DISPLAY beside DISPLAY.
Facts commandLine(const char *desktop, bool waylandDisplay, bool xDisplay = true)
{
    Facts facts = session("wayland;xcb", desktop);
    facts.waylandDisplay = waylandDisplay;
    facts.sessionType = waylandDisplay ? QString() : QStringLiteral("wayland");
    facts.xDisplay = xDisplay ? QStringLiteral(":0") : QString();
    return facts;
}

} // namespace

Q_DECLARE_METATYPE(Desktop)

class TestSourceChoice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decision_data();
    void decision();
    void names();
    void sourceOfEachRow_data();
    void sourceOfEachRow();

private:
    QTemporaryDir noBus;
};

void TestSourceChoice::initTestCase()
{
    // The sources are made without a server to connect to.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    QVERIFY(noBus.isValid());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(noBus.filePath("bus")));
}

void TestSourceChoice::decision_data()
{
    QTest::addColumn<Desktop>("desktop");
    const QList<Need> x{Need::XServer}, wayland{Need::Compositor},
        xwayland{Need::XServer, Need::Compositor}, waylandThenX{Need::Compositor, Need::XServer};

    // X11: the root window, whatever the window manager or the monitors.
    QTest::newRow("X11 (Xorg, two monitors)") << Desktop{session("xcb"), xorg, {}, x, Kind::X11};
    QTest::newRow("X11 without RandR") << Desktop{session("xcb"), xServer(false), {}, x, Kind::X11};
    QTest::newRow("X11 out of reach") << Desktop{
        session("xcb"), unreachable, {}, x, Kind::None, "cannot connect to the X display :0"};
    QTest::newRow("no display at all") << Desktop{[] {
                                                      Facts f = session("xcb");
                                                      f.xDisplay.clear();
                                                      return f;
                                                  }(),
                                                  {},
                                                  {},
                                                  {},
                                                  Kind::None,
                                                  "neither DISPLAY nor WAYLAND_DISPLAY is set"};
    // An X display out of reach where a compositor is: the compositor's.
    QTest::newRow("X out of reach in a sway session")
        << Desktop{[] {
                       Facts f = session("xcb", "sway");
                       f.waylandDisplay = true;
                       return f;
                   }(),
                   unreachable, screencopy, xwayland, Kind::Screencopy};
    // Qt on another platform (tests, VNC): the X display is taken unasked.
    QTest::newRow("Qt offscreen on an X display")
        << Desktop{session("offscreen"), {}, {}, {}, Kind::X11};
    // wlroots compositors before image copy (Debian 12's and 13's sway,
    // cage, phoc): screen copy, on Wayland or through XWayland.
    for (const char *desktop : {"sway", "cage", "phosh", "Hyprland", "river", "wayfire"}) {
        QTest::addRow("%s, Qt on Wayland", desktop)
            << Desktop{session("wayland", desktop), {}, screencopy, wayland, Kind::Screencopy};
    }
    QTest::newRow("sway, Qt on XWayland 23")
        << Desktop{session("xcb", "sway"), xServer(true), screencopy, xwayland, Kind::Screencopy};
    QTest::newRow("sway, Qt on an older XWayland (its outputs' names say it)")
        << Desktop{session("xcb", "sway"), xServer(false, {"XWAYLAND0", "XWAYLAND1"}), screencopy,
                   xwayland, Kind::Screencopy};
    // Image copy, where the compositor offers it, beside screen copy or not.
    QTest::newRow("sway 1.12, Qt on Wayland")
        << Desktop{session("wayland", "sway"), {}, bothCopies, wayland, Kind::ImageCopy};
    QTest::newRow("sway 1.12, Qt on XWayland 23")
        << Desktop{session("xcb", "sway"), xServer(true), bothCopies, xwayland, Kind::ImageCopy};
    QTest::newRow("X out of reach in a sway 1.12 session")
        << Desktop{[] {
                       Facts f = session("xcb", "sway");
                       f.waylandDisplay = true;
                       return f;
                   }(),
                   unreachable, bothCopies, xwayland, Kind::ImageCopy};
    QTest::newRow("a compositor with image copy alone")
        << Desktop{session("wayland", "niri"), {}, imageCopyAlone, wayland, Kind::ImageCopy};
    QTest::newRow("a run on sway 1.12")
        << Desktop{commandLine("sway", true), {}, bothCopies, wayland, Kind::ImageCopy};
    // Desktops without screen copy: the portal.
    QTest::newRow("GNOME on Wayland")
        << Desktop{session("wayland", "GNOME"), {}, noScreencopy, wayland, Kind::Portal};
    QTest::newRow("GNOME, Qt on XWayland")
        << Desktop{session("xcb", "GNOME"), xServer(true), noScreencopy, xwayland, Kind::Portal};
    // KDE: KWin's own interface, before the portal.
    QTest::newRow("KDE Plasma on Wayland")
        << Desktop{session("wayland", "KDE"), {}, noScreencopy, wayland, Kind::KWin};
    QTest::newRow("KDE Plasma, Qt on XWayland")
        << Desktop{session("xcb", "KDE"), xServer(true), noScreencopy, xwayland, Kind::KWin};
    QTest::newRow("weston") << Desktop{
        session("wayland", ""), {}, noScreencopy, wayland, Kind::Portal};
    QTest::newRow("Wayland compositor out of reach")
        << Desktop{session("wayland"), {}, noCompositor, wayland, Kind::Portal};
    // A run from the command line takes the platform that Qt would: the
    // compositor's where it answers, else the X display's, as the window
    // does where Qt's Wayland platform cannot connect.
    QTest::newRow("a run on sway")
        << Desktop{commandLine("sway", true), {}, screencopy, wayland, Kind::Screencopy};
    QTest::newRow("a run on GNOME on Wayland")
        << Desktop{commandLine("GNOME", true), {}, noScreencopy, wayland, Kind::Portal};
    QTest::newRow("a run, WAYLAND_DISPLAY left beside Xorg")
        << Desktop{commandLine("", true), xorg, noCompositor, waylandThenX, Kind::X11};
    QTest::newRow("a run, XDG_SESSION_TYPE=wayland beside Xorg")
        << Desktop{commandLine("", false), xorg, noCompositor, waylandThenX, Kind::X11};
    QTest::newRow("a run, a Wayland display that does not answer, beside Xorg") << Desktop{
        commandLine("", true), xorg,
        CompositorFacts{false, false, false, "the Wayland compositor did not answer", {}},
        waylandThenX, Kind::X11};
    // XWayland shows no desktop of its own: its compositor's or none.
    QTest::newRow("a run, WAYLAND_DISPLAY left beside XWayland")
        << Desktop{commandLine("", true), xServer(true), noCompositor, waylandThenX, Kind::Portal};
    QTest::newRow("a run, WAYLAND_DISPLAY left, X out of reach")
        << Desktop{commandLine("", true), unreachable, noCompositor, waylandThenX, Kind::Portal};
    QTest::newRow("a run, WAYLAND_DISPLAY left, no DISPLAY, no session bus")
        << Desktop{[] {
                       Facts f = commandLine("", true, false);
                       f.sessionBus = false;
                       return f;
                   }(),
                   {},
                   noCompositor,
                   wayland,
                   Kind::None,
                   "no source serves this Wayland desktop: cannot connect to the Wayland display"};
    QTest::newRow("a run, XDG_SESSION_TYPE=wayland, no display at all")
        << Desktop{commandLine("", false, false),
                   {},
                   noCompositor,
                   wayland,
                   Kind::None,
                   "neither DISPLAY nor WAYLAND_DISPLAY is set"};
    // Known to be Wayland with nothing to ask: no picture of XWayland alone.
    QTest::newRow("Wayland, no screen copy, no session bus")
        << Desktop{session("wayland", "GNOME", false),
                   {},
                   noScreencopy,
                   wayland,
                   Kind::None,
                   "no session bus"};
    QTest::newRow("XWayland, no screen copy, no session bus")
        << Desktop{session("xcb", "", false), xServer(true), noScreencopy, xwayland, Kind::None,
                   "no screen copy"};
    // VISTREL_SOURCE: forced, nothing asked.
    QTest::newRow("forced x11") << Desktop{forcing("x11"), {}, {}, {}, Kind::X11};
    QTest::newRow("forced screencopy")
        << Desktop{forcing("screencopy"), {}, {}, {}, Kind::Screencopy};
    QTest::newRow("forced imagecopy") << Desktop{forcing("imagecopy"), {}, {}, {}, Kind::ImageCopy};
    QTest::newRow("forced portal on X11") << Desktop{[] {
                                                         Facts f = session("xcb");
                                                         f.forced = QStringLiteral("portal");
                                                         return f;
                                                     }(),
                                                     {},
                                                     {},
                                                     {},
                                                     Kind::Portal};
    QTest::newRow("forced, unknown name") << Desktop{
        forcing("X11"), {}, {}, {}, Kind::None, "VISTREL_SOURCE=X11 names no screen source"};
}

void TestSourceChoice::decision()
{
    QFETCH(Desktop, desktop);
    Facts facts = desktop.environment;
    QList<Need> asked;
    Decision decision = decide(facts);
    for (; decision.need != Need::Nothing && asked.size() < 3; decision = decide(facts)) {
        asked << decision.need;
        if (decision.need == Need::XServer)
            facts.xServer = desktop.xServer.value();
        else
            facts.compositor = desktop.compositor.value();
    }
    QCOMPARE(asked, desktop.asks);
    QCOMPARE(nameOf(decision.kind), nameOf(desktop.kind));
    QVERIFY2(decision.why.contains(desktop.why), qPrintable(decision.why));
    QCOMPARE(decision.why.isEmpty(), desktop.kind != Kind::None);
}

void TestSourceChoice::names()
{
    // Each source's name leads back to it; a name is one the sources give.
    for (const QString &name : SourceChoice::names()) {
        QCOMPARE(nameOf(kindNamed(name).value()), name);
        QVERIFY(forcedProblem(name).isEmpty());
    }
    QCOMPARE(SourceChoice::names(),
             (QStringList{"x11", "screencopy", "imagecopy", "kwin", "portal"}));
    QVERIFY(!kindNamed(QStringLiteral("none")));
    QVERIFY(forcedProblem(QString()).isEmpty());
    QCOMPARE(forcedProblem(QStringLiteral("grim")),
             QStringLiteral("VISTREL_SOURCE=grim names no screen source; it takes one of: x11, "
                            "screencopy, imagecopy, kwin, portal"));
}

void TestSourceChoice::sourceOfEachRow_data()
{
    QTest::addColumn<int>("row");
    for (const SourceRow &row : sourceTable)
        QTest::newRow(std::string(row.name).c_str()) << int(&row - sourceTable);
}

void TestSourceChoice::sourceOfEachRow()
{
    // Each row's source is made on its row's side, the program's or the bus
    // module's, and gives the row's name; the module makes its own rows'
    // alone.
    QFETCH(int, row);
    const SourceRow &source = sourceTable[row];
    const QString name = nameOf(source.kind);
    QCOMPARE(make(source.kind)->name(), name);
    QString why;
    const auto entry = ProgramModule::entry<BusSourcesModule>(&why);
    QVERIFY2(entry, qPrintable(why));
    const std::unique_ptr<ScreenSource> made(entry(std::string(source.name).c_str(), QSize()));
    QCOMPARE(made != nullptr, source.inBusModule);
    if (made)
        QCOMPARE(made->name(), name);
}

QTEST_GUILESS_MAIN(TestSourceChoice)
#include "tst_sourcechoice.moc"
