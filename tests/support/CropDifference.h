#pragma once

#include <QRect>
#include <QString>

// Where the picture in the file `shot` differs from `area` of the picture of
// the whole desktop in the file `whole`, leaving out `masked` (what may
// change between the two, as a clock): the smallest box around the pixels
// that differ, in the desktop's coordinates, null when none does. Where a
// picture is not there or their sizes do not fit, null with why in `why`.
QRect cropDifference(const QString &shot, const QString &whole, QRect area, QString *why,
                     QRect masked = QRect());
