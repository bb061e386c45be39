/*
 * Turns each output's copy upright and puts the copies together into one picture of the desktop.
 * compose() takes the common scale and bounds from extentOf(), gets a picture of that size,
 * blackens it and draws each piece at its scaled place. Pieces are drawn in the order given, so a
 * later one covers an earlier one where they overlap. upright() stands apart from this: compose()
 * expects pieces that are already upright.
 */
#include "OutputComposition.h"

#include "ScreenSource.h"

#include <QRectF>

#include <algorithm>
#include <cstring>

namespace OutputComposition {

namespace {

// wl_output_transform's values: four quarter turns, then the same mirrored.
constexpr int flippedTransforms = 4;

// Draws `picture` over `target` in `whole`, scaled to it with bilinear
// filtering when the sizes differ.
void draw(Frame &whole, const QRect &target, const Frame &picture)
{
    // Clipped to the picture, because a piece may lie partly or wholly outside the area asked for
    // and the writes below check no bounds.
    const QRect area = target & QRect(QPoint(), whole.size());
    if (area.isEmpty())
        return;
    if (target.size() == picture.size()) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            std::memcpy(whole.row(y) + area.left(),
                        picture.row(y - target.top()) + (area.left() - target.left()),
                        size_t(area.width()) * 4);
        return;
    }
    // The source position of a target pixel's centre, and its two neighbours.
    struct Sample
    {
        int low, high;
        double weight; // of `high`
    };
    const auto sample = [](int offset, int targetLength, int sourceLength) {
        // Pixel centres are matched, hence the halves. Enlarging 2 pixels to 4, offset 1 gives 1.5
        // * 2 / 4 - 0.5 = 0.25: pixel 0 with a quarter of pixel 1. Offset 0 gives -0.25, which the
        // clamp brings to 0; at the other end `high` stops at the last pixel.
        const double at = std::clamp((offset + 0.5) * sourceLength / targetLength - 0.5, 0.0,
                                     double(sourceLength - 1));
        const int low = int(at);
        return Sample{low, std::min(low + 1, sourceLength - 1), at - low};
    };
    const auto mix = [](quint32 a, quint32 b, double weight) {
        quint32 out = 0xff000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const double c = (a >> shift & 0xff) * (1 - weight) + (b >> shift & 0xff) * weight;
            out |= quint32(c + 0.5) << shift;
        }
        return out;
    };
    // The columns are the same for every row, so they are worked out once.
    std::vector<Sample> columns;
    for (int x = area.left(); x <= area.right(); ++x)
        columns.push_back(sample(x - target.left(), target.width(), picture.width()));
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const Sample sy = sample(y - target.top(), target.height(), picture.height());
        const quint32 *upper = picture.row(sy.low), *lower = picture.row(sy.high);
        quint32 *out = whole.row(y) + area.left();
        for (const Sample &sx : columns) {
            *out++ = mix(mix(upper[sx.low], upper[sx.high], sx.weight),
                         mix(lower[sx.low], lower[sx.high], sx.weight), sy.weight);
        }
    }
}

// The size in pixels of `place` at `scale`.
QSize pixelsOf(QRect place, double scale)
{
    return QSize(int(place.width() * scale + 0.5), int(place.height() * scale + 0.5));
}

} // namespace

Frame upright(const Frame &copy, bool yInvert, int transform)
{
    if (!yInvert && transform == 0)
        return copy;
    const int quarter = transform & 3;
    const bool flipped = transform >= flippedTransforms;
    const int w = copy.width(), h = copy.height();
    Frame picture(quarter & 1 ? h : w, quarter & 1 ? w : h);
    if (picture.isNull())
        return picture;
    for (int y = 0; y < picture.height(); ++y) {
        quint32 *out = picture.row(y);
        for (int x = 0; x < picture.width(); ++x) {
            // Back from the desktop's pixel to the copy's, step by step.
            const int turnedX = flipped ? picture.width() - 1 - x : x;
            // For a 1920x1080 copy and transform 1 the picture is 1080x1920, and its pixel (0, 0)
            // comes from (0, 1079), the copy's bottom left corner. The mirroring was applied last,
            // so it is undone first.
            int bx = turnedX, by = y;
            if (quarter == 1) {
                bx = y;
                by = h - 1 - turnedX;
            } else if (quarter == 2) {
                bx = w - 1 - turnedX;
                by = h - 1 - y;
            } else if (quarter == 3) {
                bx = w - 1 - y;
                by = turnedX;
            }
            out[x] = copy.row(yInvert ? h - 1 - by : by)[bx];
        }
    }
    return picture;
}

Extent extentOf(const std::vector<Placed> &outputs)
{
    Extent extent;
    for (const Placed &output : outputs) {
        if (output.place.isEmpty())
            continue;
        // 3840 pixels across a place 1920 wide make a scale of 2. Empty places are skipped above,
        // as they would divide by zero, and the scale never falls below the initial 1.
        extent.scale = std::max(extent.scale, double(output.pixels.width()) / output.place.width());
        extent.desktop |= output.place;
    }
    extent.pixels = pixelsOf(extent.desktop, extent.scale);
    return extent;
}

Frame compose(const std::vector<Piece> &pieces, QString *why, Frame *reuse, QRect area)
{
    // One output that fills the picture is the picture, at its own scale.
    if (pieces.size() == 1 && (area.isNull() || pieces.front().place == area))
        return pieces.front().picture;
    std::vector<Placed> placed;
    for (const Piece &piece : pieces)
        placed.push_back({piece.place, piece.picture.size()});
    Extent extent = extentOf(placed);
    // The scale still comes from all pieces, even those outside `area`: 800x600 at scale 2 becomes
    // 1600x1200 pixels.
    if (!area.isNull()) {
        extent.desktop = area;
        extent.pixels = pixelsOf(area, extent.scale);
    }
    const QRect &desktop = extent.desktop;
    const double scale = extent.scale;
    const QSize size = extent.pixels;
    Frame whole = reuse ? Frame::reusing(reuse, size.width(), size.height())
                        : Frame(size.width(), size.height());
    if (whole.isNull()) {
        *why = noMemoryFor(size);
        return {};
    }
    // Needed for the gaps: fresh memory is unset, and reused memory still shows the earlier
    // picture.
    for (int y = 0; y < whole.height(); ++y)
        std::fill_n(whole.row(y), whole.width(), 0xff000000u);
    for (const Piece &piece : pieces) {
        // Places count from the desktop's top left, which may be negative: with the desktop
        // starting at x -1920, a piece at x 0 lands at pixel 2880 at scale 1.5.
        const QPointF at = QPointF(piece.place.topLeft() - desktop.topLeft()) * scale;
        const QSizeF extent = QSizeF(piece.place.size()) * scale;
        draw(whole, QRectF(at, extent).toRect(), piece.picture);
    }
    return whole;
}

} // namespace OutputComposition
