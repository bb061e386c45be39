#include "ZStyle.h"

#include "ScreenForm.h"

#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

namespace ZStyle {

int headerHeight()
{
    return ScreenForm::phone() ? 32 : 24;
}

int softKeyHeight()
{
    return ScreenForm::phone() ? 48 : 28;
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
