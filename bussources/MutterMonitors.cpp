/*
 * Turns the reply of Mutter's GetCurrentState into a desktop layout. The reply's type and
 * signature are checked first, since the reading after that walks the nested arguments field by
 * field with no checks of its own. One pass over the physical monitors maps connectors to the
 * sizes of their current modes. A second pass, over the logical monitors, looks those sizes up,
 * turns and scales them, and joins the places into the desktop.
 */
#include "MutterMonitors.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QMap>

#include <cmath>

namespace {

// GetCurrentState's "layout-mode": the desktop in logical pixels (1) or in
// the monitors' own (2).
constexpr uint logicalLayout = 1;

// The current mode's size of each monitor, by its connector.
QMap<QString, QSize> currentModes(const QDBusArgument &monitors)
{
    QMap<QString, QSize> modes;
    monitors.beginArray();
    // QDBusArgument is read as a cursor, so the fields have to be taken in the signature's order,
    // used or not, and each begin needs its matching end.
    while (!monitors.atEnd()) {
        monitors.beginStructure();
        QString connector, vendor, product, serial;
        monitors.beginStructure();
        monitors >> connector >> vendor >> product >> serial;
        monitors.endStructure();
        monitors.beginArray();
        while (!monitors.atEnd()) {
            QString id;
            int width = 0, height = 0;
            double refresh = 0, preferredScale = 0;
            QList<double> scales;
            QVariantMap properties;
            monitors.beginStructure();
            monitors >> id >> width >> height >> refresh >> preferredScale >> scales >> properties;
            monitors.endStructure();
            // A monitor without a current mode gets no entry, and the lookup by its connector
            // later yields an invalid size.
            if (properties.value(QStringLiteral("is-current")).toBool())
                modes.insert(connector, QSize(width, height));
        }
        monitors.endArray();
        QVariantMap properties;
        monitors >> properties;
        monitors.endStructure();
    }
    monitors.endArray();
    return modes;
}

} // namespace

namespace MutterMonitors {

DesktopLayout fromCurrentState(const QDBusMessage &reply)
{
    const QVariantList arguments = reply.arguments();
    if (reply.type() != QDBusMessage::ReplyMessage ||
        reply.signature() !=
            QLatin1String("ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}"))
        return {};
    const QMap<QString, QSize> modes = currentModes(arguments[1].value<QDBusArgument>());
    // Where the property is absent, toUInt() gives 0, and sizes stay in the monitors' own pixels.
    const bool logical =
        qdbus_cast<QVariantMap>(arguments[3]).value(QStringLiteral("layout-mode")).toUInt() ==
        logicalLayout;

    DesktopLayout layout;
    const QDBusArgument logicalMonitors = arguments[2].value<QDBusArgument>();
    logicalMonitors.beginArray();
    while (!logicalMonitors.atEnd()) {
        int x = 0, y = 0;
        double scale = 1;
        uint transform = 0;
        bool primary = false;
        QStringList connectors;
        QVariantMap properties;
        logicalMonitors.beginStructure();
        logicalMonitors >> x >> y >> scale >> transform >> primary;
        logicalMonitors.beginArray();
        while (!logicalMonitors.atEnd()) {
            QString connector, vendor, product, serial;
            logicalMonitors.beginStructure();
            logicalMonitors >> connector >> vendor >> product >> serial;
            logicalMonitors.endStructure();
            connectors << connector;
        }
        logicalMonitors.endArray();
        logicalMonitors >> properties;
        logicalMonitors.endStructure();

        // Monitors that mirror each other share one logical monitor, and the first connector
        // stands for them all. An invalid size counts as empty, so an unknown connector is skipped
        // below, as is a scale that could not be divided by.
        QSize size = connectors.isEmpty() ? QSize() : modes.value(connectors.first());
        if (size.isEmpty() || scale <= 0)
            continue;
        // Transforms 1, 3, 5 and 7 turn the monitor a quarter.
        if (transform & 1)
            size.transpose();
        // A 2880x1800 mode with transform 1 and scale 1.5 is 1800x2880 by now and becomes
        // 1200x1920.
        if (logical)
            size = QSize(int(std::lround(size.width() / scale)),
                         int(std::lround(size.height() / scale)));
        const Monitor monitor{connectors.first(), QRect(QPoint(x, y), size), logical ? scale : 1.0};
        layout.monitors.push_back(monitor);
        // The desktop grows to the rectangle around all places: 1920x1080 monitors at x 0 and 1920
        // give 3840x1080.
        layout.desktop |= monitor.place;
    }
    logicalMonitors.endArray();
    return layout;
}

} // namespace MutterMonitors
