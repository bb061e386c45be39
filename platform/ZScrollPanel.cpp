// Maps to a QScrollArea over a plain canvas widget whose size grows to hold
// every child placed on it.
#include "ZScrollPanel.h"

#include <QKeyEvent>

ZScrollPanel::ZScrollPanel(QWidget *parent, const char *name, unsigned int,
                           ZSkinService::WidgetClsID)
    : QScrollArea(parent), canvas(new QWidget)
{
    setObjectName(QString::fromLatin1(name));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(0, 6, 0, 0); // a little air below the title bar
    setWidget(canvas);
    canvas->resize(0, 0);
}

ZScrollPanel::~ZScrollPanel() = default;

void ZScrollPanel::addChild(QWidget *child, int x, int y)
{
    child->setParent(canvas);
    child->move(x, y);
    child->show();
    const QRect used = canvas->childrenRect();
    canvas->resize(used.right() + 1, used.bottom() + 1);
}

void ZScrollPanel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        focusNextPrevChild(event->key() == Qt::Key_Right);
        return;
    }
    QScrollArea::keyPressEvent(event);
}
