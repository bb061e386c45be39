#pragma once

#include <QSize>
#include <QString>

class QWidget;

// Whether the handset's screens show as the handset's own 240x320 window (a
// desktop) or fill the screen of a phone shell (Phosh, Plasma Mobile, any
// screen too small for a window beside others), with controls a finger can
// hit. The facts are read once per process; the decision is a function of
// them alone.
namespace ScreenForm {

enum class Form
{
    Handset,
    Phone
};

struct Facts
{
    QString layout;         // VISTREL_LAYOUT: "phone" or "handset" wins
    QString desktop;        // XDG_CURRENT_DESKTOP, names separated by ':'
    QString plasmaPlatform; // PLASMA_PLATFORM: "phone:handset" on Plasma Mobile
    QSize screen;           // the primary screen in logical pixels; empty if unknown
};

// The handset's screen, in its pixels.
inline constexpr QSize handsetSize(240, 320);
// Screens whose shorter side is below this, in logical pixels, are phones'
// (a phone held either way, a small touch panel); desktops' start at 720.
inline constexpr int phoneShorterSide = 540;
// The least height of a control a finger must hit on a phone, in logical
// pixels: the usual touch target.
inline constexpr int fingerHeight = 44;

Form decide(const Facts &facts);
// The facts of this process: needs the application object.
Facts gather();
// decide(gather()), worked out once.
bool phone();

// How many times the handset's size a phone draws the screens at: the
// handset's 240x320 layout fitted whole into `area` (the area between the
// shell's bars), never below the handset's own size, so a short sideways
// screen scrolls rather than shrinking the text.
double scaleFor(QSize area);
// The scale the screens are drawn at now: 1 on a desktop and until the
// first scaleTo().
double scale();
// On a phone, draws the application's screens at scaleFor(area): the
// application's font grows, and with it every size taken from the font;
// the screens' own sizes follow scale().
void scaleTo(QSize area);

// Gives a top-level screen its size: `handset` on a desktop (fixed, as the
// handset's screen); on a phone no fixed size, no desktop frame, and shown
// maximised, so that the shell gives it the area between its own bars.
void fit(QWidget *window, QSize handset);
// Shows `window` as fit() has decided, also after changes to its flags.
void show(QWidget *window);

} // namespace ScreenForm
