#include "ZTitleBar.h"

#include "ZStyle.h"

#include <QEvent>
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

// The font changes with the screens' scale on a phone; the bar's height
// goes with it.
void ZTitleBar::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        setFixedHeight(ZStyle::headerHeight());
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
