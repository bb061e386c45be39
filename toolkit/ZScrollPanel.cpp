// Maps to a QScrollArea over a plain canvas widget whose size grows to hold
// every child placed on it.
#include "ZScrollPanel.h"

#include "ScreenForm.h"
#include "ZMainWidget.h"

#include <QKeyEvent>

#include <cmath>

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
    if (ScreenForm::phone()) {
        placed.append({child, QPoint(x, y), child->width()});
        spread();
    }
    fitCanvas();
}

void ZScrollPanel::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    if (!placed.isEmpty()) {
        spread();
        fitCanvas();
    }
}

// Only across: heights are the controls' own, and rows below a wrapped
// label were placed for the narrower handset width, so they stay clear.
void ZScrollPanel::spread()
{
    const double across = std::max(1.0, viewport()->width() / double(ZMainWidget::screenWidth));
    for (const Placed &item : std::as_const(placed)) {
        if (!item.child)
            continue;
        const int width = int(std::lround(item.width * across));
        if (item.child->minimumWidth() == item.child->maximumWidth())
            item.child->setFixedWidth(width);
        const int height = item.child->hasHeightForWidth() ? item.child->heightForWidth(width)
                                                           : item.child->height();
        item.child->setGeometry(int(std::lround(item.at.x() * across)), item.at.y(), width, height);
    }
}

void ZScrollPanel::fitCanvas()
{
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
