#pragma once

#include "Frame.h"

#include <QRect>

#include <vector>

class QString;

// How the outputs of a Wayland desktop make one picture of it: each output's
// copy turned upright, and all of them put at their places.
namespace OutputComposition {

// A copy's rows as the desktop shows them: upright, unrotated. The copy
// holds the output as its panel scans it out: upside down when `yInvert`,
// then turned a quarter clockwise per step of `transform` (a
// wl_output_transform) and, for the flipped transforms, mirrored left to
// right. Null when there is no memory.
Frame upright(const Frame &copy, bool yInvert, int transform);

// The desktop that outputs make, each `pixels` in size at its `place` (in the
// desktop's logical pixels): the whole of it, the finest scale among them,
// and its size at that scale.
struct Extent
{
    QRect desktop;
    double scale = 1.0;
    QSize pixels;
};
struct Placed
{
    QRect place;
    QSize pixels;
};
Extent extentOf(const std::vector<Placed> &outputs);

// One output's upright picture and where it lies on the desktop, in the
// desktop's logical pixels.
struct Piece
{
    Frame picture;
    QRect place;
};

// The whole desktop, or its part `area` where that is given: every piece at
// its place, at the finest scale among them so that no output loses detail,
// coarser ones enlarged with bilinear filtering; gaps between outputs stay
// black. A single piece that fills it is the picture as it is. Null, with
// the reason in `why`, when there is no memory for it. The memory of
// `*reuse`, an earlier result, is written over where nothing else holds it;
// `*reuse` then holds the result.
Frame compose(const std::vector<Piece> &pieces, QString *why, Frame *reuse = nullptr,
              QRect area = QRect());

} // namespace OutputComposition
