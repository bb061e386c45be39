#include "TouchScroll.h"

#include "ScreenForm.h"

#include <QAbstractItemView>
#include <QScroller>

namespace TouchScroll {

void grab(QAbstractItemView *view)
{
    if (!ScreenForm::phone())
        return;
    // A drag moves the rows with the finger, not a row at a time.
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // While a popup is open, Qt gives it the mouse events it makes of a
    // touch instead of the touch itself: a list in one (a picker's) follows
    // those.
    const bool inPopup = view->window()->windowType() == Qt::Popup;
    QScroller::grabGesture(view->viewport(),
                           inPopup ? QScroller::LeftMouseButtonGesture : QScroller::TouchGesture);
}

} // namespace TouchScroll
