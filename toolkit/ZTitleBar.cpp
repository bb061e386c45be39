#include "ZTitleBar.h"

#include "ZStyle.h"

#include <QPainter>

ZTitleBar::ZTitleBar(const QString &title, QWidget *parent) : QLabel(title, parent)
{
    setObjectName(QStringLiteral("ZHeader"));
    setFixedHeight(ZStyle::headerHeight());
    setContentsMargins(6, 3, 6, 3);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, ZStyle::lightText);
    setPalette(colours);
}

void ZTitleBar::paintEvent(QPaintEvent *event)
{
    // The label draws its text over the gradient with a painter of its own.
    {
        QPainter painter(this);
        ZStyle::paintGradient(painter, rect(), ZStyle::headerTop, ZStyle::headerBottom);
    }
    QLabel::paintEvent(event);
}
