#include "KWinScreens.h"

#include <QRegularExpression>
#include <QStringList>

namespace KWinScreens {

// Each screen is a block of "Key: value" lines after "Screen N:", among
// KWin's other sections:
//   Screen 1:
//   ---------
//   Name: Virtual-1
//   Enabled: 1
//   Geometry: 1280,0,1280x720
//   Scale: 1
std::vector<Monitor> fromSupportInformation(const QString &text)
{
    static const QRegularExpression heading(QStringLiteral("^Screen \\d+:$"));
    static const QRegularExpression geometry(QStringLiteral("^(-?\\d+),(-?\\d+),(\\d+)x(\\d+)$"));
    std::vector<Monitor> screens;
    bool inScreen = false, enabled = true;
    Monitor screen;
    const auto keep = [&] {
        if (inScreen && enabled && !screen.name.isEmpty() && !screen.place.isEmpty())
            screens.push_back(screen);
        screen = Monitor();
        enabled = true;
    };
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (heading.match(line).hasMatch()) {
            keep();
            inScreen = true;
            continue;
        }
        // A blank line or a new section's title ends the screen's block.
        if (line.isEmpty() || line.startsWith(QLatin1String("=="))) {
            keep();
            inScreen = false;
            continue;
        }
        const qsizetype colon = line.indexOf(QLatin1String(": "));
        if (!inScreen || colon < 0)
            continue;
        const QString key = line.left(colon), value = line.mid(colon + 2).trimmed();
        if (key == QLatin1String("Name")) {
            screen.name = value;
        } else if (key == QLatin1String("Enabled")) {
            enabled = value != QLatin1String("0");
        } else if (key == QLatin1String("Geometry")) {
            if (const QRegularExpressionMatch found = geometry.match(value); found.hasMatch())
                screen.place = QRect(found.captured(1).toInt(), found.captured(2).toInt(),
                                     found.captured(3).toInt(), found.captured(4).toInt());
        } else if (key == QLatin1String("Scale")) {
            bool number = false;
            const double scale = value.toDouble(&number);
            if (number && scale > 0)
                screen.scale = scale;
        }
    }
    keep();
    return screens;
}

} // namespace KWinScreens
