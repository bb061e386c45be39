#pragma once

#include "Frame.h"

#include <QSize>

#include <vector>

// A copy of the last picture saved, to tell whether a new one shows
// anything else: equal means the same size and every pixel the same (the
// top byte, which no pixel uses, left out).
class SavedPicture
{
public:
    bool sameAs(const Frame &picture) const;
    // Keeps a copy of `picture`, in the memory of the last one where it fits.
    void keep(const Frame &picture);

private:
    QSize size; // empty until the first keep()
    std::vector<quint32> pixels;
};
