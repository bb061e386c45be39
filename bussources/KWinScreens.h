#pragma once

#include "DesktopArea.h"

#include <QString>

#include <vector>

namespace KWinScreens {

// KWin's screens, in its order, as its support information
// (org.kde.KWin.supportInformation) gives them: each one's name, the one
// its screenshot interface takes, its place on the desktop and its scale.
// Screens it has turned off are left out; nothing where the text has none.
std::vector<Monitor> fromSupportInformation(const QString &text);

} // namespace KWinScreens
