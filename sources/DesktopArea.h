#pragma once

#include <QRect>
#include <QString>

#include <vector>

// A monitor as the desktop names and places it: RandR's monitors on X11, the
// outputs on Wayland. Its place is in the desktop's coordinates (logical
// pixels on Wayland), `scale` the pixels it has to one of them.
struct Monitor
{
    QString name;
    QRect place;
    double scale = 1.0;
};

// What the desktop says of its layout: its monitors in its own order, and
// the whole of it (null where the source cannot tell before a grab).
struct DesktopLayout
{
    std::vector<Monitor> monitors;
    QRect desktop;
    // Whether what lies between the monitors can be taken too (X11's root
    // window), not only the monitors (Wayland's outputs).
    bool between = true;
};

// The part of the desktop that a series shows, as the command line asks for
// it, and whether the pointer is in the picture.
struct AreaRequest
{
    QString monitor; // a monitor's name, or empty
    QRect region;    // a region of the desktop, or null
    bool pointer = false;

    bool whole() const { return monitor.isEmpty() && region.isNull(); }
};

// What a source can do itself of a request; what it cannot is cut from its
// whole picture (the area) or left out (the pointer).
struct SourceAbilities
{
    bool area = false;    // grabs only a part of the desktop
    bool pointer = false; // puts the pointer in its picture
};

namespace DesktopArea {

// The rectangle of the desktop that `request` asks for on `layout`: null
// for the whole; where it asks for a monitor that is not there or a region
// off the desktop, null with the reason, which names the monitors there are,
// in `why`.
QRect resolve(const AreaRequest &request, const DesktopLayout &layout, QString *why);

// How a source takes the shots that a request asks for.
struct Plan
{
    QRect native;         // the area the source grabs itself, null for the whole
    QRect cut;            // the area cut from its whole picture, null for none
    bool pointer = false; // the source puts the pointer in
    QString note;         // what the pictures lack, to say once
};
Plan plan(QRect area, bool pointer, SourceAbilities abilities, const QString &sourceName);

// `rect` as slurp writes it: "X,Y WxH".
QString spelt(QRect rect);
// One line per monitor: its name, position, size and scale.
QString listing(const std::vector<Monitor> &monitors);

} // namespace DesktopArea
