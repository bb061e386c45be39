#pragma once

#include "DesktopArea.h"

class QDBusMessage;

namespace MutterMonitors {

// GNOME's monitors as its display settings give them
// (org.gnome.Mutter.DisplayConfig.GetCurrentState, `reply`): each logical
// monitor by the connector of its first monitor ("Meta-0", "HDMI-1"), at
// its place on the desktop, with its size from the current mode, turned
// where the monitor is and, where the desktop's units are logical pixels,
// divided by its scale. Nothing where the reply is not such an answer.
DesktopLayout fromCurrentState(const QDBusMessage &reply);

} // namespace MutterMonitors
