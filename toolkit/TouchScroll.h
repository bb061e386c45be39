#pragma once

class QAbstractItemView;

namespace TouchScroll {

// On a phone, lets a finger scroll `view` by dragging its rows, as phone
// lists do; keys and the mouse wheel scroll it as before, and a tap still
// picks the row under it.
void grab(QAbstractItemView *view);

} // namespace TouchScroll
