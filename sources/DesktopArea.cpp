/*
 * Turns a request for a monitor or a region into one rectangle in desktop coordinates, then splits
 * the work between source and cutter. resolve() checks the request against the layout; its
 * rectangle goes to plan(), whose result aimedSource() carries out. A null rectangle stands for
 * the whole desktop, but also for a refusal, so a caller tells them apart by whether `why` was
 * filled.
 */
#include "DesktopArea.h"

#include <QStringList>

#include <algorithm>

namespace {

QString monitorsOf(const DesktopLayout &layout)
{
    if (layout.monitors.empty())
        return QStringLiteral("this desktop names no monitors");
    QStringList names;
    for (const Monitor &monitor : layout.monitors)
        names << monitor.name;
    return QStringLiteral("its monitors are ") + names.join(QStringLiteral(", "));
}

// Each monitor's name and place.
QString placesOf(const DesktopLayout &layout)
{
    QStringList places;
    for (const Monitor &monitor : layout.monitors)
        places << monitor.name + QLatin1Char(' ') + DesktopArea::spelt(monitor.place);
    return places.join(QStringLiteral(", "));
}

} // namespace

namespace DesktopArea {

QRect resolve(const AreaRequest &request, const DesktopLayout &layout, QString *why)
{
    // A monitor name wins: any region in the same request is not looked at.
    if (!request.monitor.isEmpty()) {
        for (const Monitor &monitor : layout.monitors) {
            if (monitor.name == request.monitor)
                return monitor.place;
        }
        *why =
            QStringLiteral("there is no monitor %1: %2").arg(request.monitor, monitorsOf(layout));
        return {};
    }
    // Nothing was asked for: null again, but with `why` left untouched.
    if (request.region.isNull())
        return {};
    // Where the desktop is known only from its pictures, the grab checks it.
    if (!layout.desktop.isNull() && !layout.desktop.contains(request.region)) {
        *why = QStringLiteral("the region %1 is not within the desktop, %2")
                   .arg(spelt(request.region), spelt(layout.desktop));
        if (!layout.monitors.empty())
            *why += QStringLiteral("; its monitors: ") + placesOf(layout);
        return {};
    }
    // Where only the monitors are shown, a region must touch one.
    const auto shown = [&request](const Monitor &monitor) {
        // One shared pixel is enough, so a region may reach past the monitors' edges.
        return monitor.place.intersects(request.region);
    };
    // With monitors 0,0 1920x1080 and 1920,0 1280x1024, the region 2000,1030 50x40 lies within the
    // 3200x1080 desktop yet below the second monitor, so it is refused here.
    if (!layout.between && !layout.monitors.empty() &&
        std::none_of(layout.monitors.begin(), layout.monitors.end(), shown)) {
        *why = QStringLiteral("the region %1 is on none of the desktop's monitors: %2")
                   .arg(spelt(request.region), placesOf(layout));
        return {};
    }
    return request.region;
}

Plan plan(QRect area, bool pointer, SourceAbilities abilities, const QString &sourceName)
{
    Plan plan;
    // Only one of the two is set; a `cut` left null makes aimedSource() return the source
    // unwrapped.
    if (abilities.area)
        plan.native = area;
    else
        plan.cut = area;
    plan.pointer = pointer && abilities.pointer;
    // A pointer that cannot be had does not fail the plan, it only leaves a note.
    if (pointer && !abilities.pointer)
        plan.note = QStringLiteral("the %1 source cannot show the pointer: the pictures are "
                                   "without it")
                        .arg(sourceName);
    return plan;
}

QString spelt(QRect rect)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

QString listing(const std::vector<Monitor> &monitors)
{
    QString text;
    for (const Monitor &monitor : monitors)
        text +=
            QStringLiteral("%1 %2 %3\n").arg(monitor.name, spelt(monitor.place)).arg(monitor.scale);
    return text;
}

} // namespace DesktopArea
