#pragma once

#include <QByteArray>

class Frame;

namespace Bench {

// A copy of the last picture, in memory of its own, held against the next:
// what an encoder that reuses the unchanged rows must at least do.
class KeptPicture
{
public:
    // Compares `frame` with the copy row by row, all of it, and copies in
    // the rows that differ: returns how many did (all, for the first).
    int refresh(const Frame &frame);

private:
    QByteArray pixels;
    int width = 0, height = 0;
};

} // namespace Bench
