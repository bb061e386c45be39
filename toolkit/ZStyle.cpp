#include "ZStyle.h"

#include "ScreenForm.h"

#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace ZStyle {

namespace {

// A bar of the handset's `height`, at the screens' scale on a phone and at
// least `finger` there.
int barHeight(int height, int finger)
{
    if (!ScreenForm::phone())
        return height;
    return std::max(finger, int(std::lround(height * ScreenForm::scale())));
}

} // namespace

int headerHeight()
{
    return barHeight(24, 32);
}

int softKeyHeight()
{
    return barHeight(28, 48);
}

void setBackground(QWidget *widget, QRgb colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void paintGradient(QPainter &painter, const QRect &area, QRgb top, QRgb bottom)
{
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillRect(area, gradient);
}

} // namespace ZStyle
