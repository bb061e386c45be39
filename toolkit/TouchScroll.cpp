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
    QScroller::grabGesture(view->viewport(), QScroller::TouchGesture);
}

} // namespace TouchScroll
