#pragma once

#include "ScreenSource.h"
#include "SourceTable.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Which source takes the screenshots on the display this process runs on.
// The facts about the display are gathered apart from the decision made on
// them, so that the decision is a plain function of the facts; facts that
// cost a connection are gathered only when the decision asks for them.
namespace SourceChoice {

// The kind of that name, or none for a name that names no source.
std::optional<Kind> kindNamed(const QString &name);
// The names that VISTREL_SOURCE takes, in the table's order.
QStringList names();
// What is wrong with VISTREL_SOURCE=`forced`: empty when it names a source.
QString forcedProblem(const QString &forced);

// What the X server says of itself.
struct XServerFacts
{
    bool reachable = false;
    bool xwaylandExtension = false; // XWayland 23 and later have one
    QStringList outputNames;        // RandR's: older XWayland names them "XWAYLAND<n>"
};

// What the Wayland compositor offers a client of its own.
struct CompositorFacts
{
    bool answered = false;   // a compositor answered on the Wayland display
    bool screencopy = false; // wlroots' screen-copy protocol, with shared memory
    bool imageCopy = false;  // ext-image-copy-capture of outputs, with shared memory
    QString why;             // why not, when it offers none or cannot be reached
    QSize desktop;           // the desktop's size in pixels, where it is known
};

struct Facts
{
    // From the environment and Qt.
    QString forced;              // VISTREL_SOURCE, empty when unset
    QString platform;            // the Qt platform of this process, or those Qt would try
                                 // in turn ("wayland;xcb")
    QString sessionType;         // XDG_SESSION_TYPE
    QString desktop;             // XDG_CURRENT_DESKTOP
    QString xDisplay;            // DISPLAY
    bool waylandDisplay = false; // WAYLAND_DISPLAY is set
    bool sessionBus = false;     // a session bus's address is known

    // Asked of the servers, only when the decision needs them.
    std::optional<XServerFacts> xServer;
    std::optional<CompositorFacts> compositor;
};

// A fact that the decision needs before it can be made.
enum class Need
{
    Nothing,
    XServer,
    Compositor,
};

struct Decision
{
    Need need = Need::Nothing; // when not Nothing, gather that and decide again
    Kind kind = Kind::None;
    QString why; // for Kind::None
};

// Whether an X server with these facts is XWayland, that is, part of a
// Wayland session whose desktop it does not show.
bool isXWayland(const XServerFacts &facts);

// The decision on what is known so far.
Decision decide(const Facts &facts);

// The facts that the environment and Qt give, without a connection.
Facts environmentFacts();

// The source for the display this process runs on: the facts gathered, the
// decision made and its source connected. A source that cannot be had
// fails each grab with the reason.
std::unique_ptr<ScreenSource> forThisDisplay();

// The source of `kind`, whatever the display: what VISTREL_SOURCE forces.
// `desktop` is the desktop's size in pixels where it is known: a source that
// is handed its picture checks it by that.
std::unique_ptr<ScreenSource> make(Kind kind, QSize desktop = QSize());

} // namespace SourceChoice
