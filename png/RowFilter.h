#pragma once

#include <QtGlobal>

#include <vector>

// Filters the rows of a picture for PNG one after the other, each with the
// filter that suits its content (see RowFilter.cpp).
//
// The first row a filter is given is filtered as one with no row above it
// (None or Sub, which look at nothing above): whatever lies above in the
// picture, a run of rows then always comes out as the same bytes, and can be
// compressed apart from the rest and used again while its pixels stay.
class RowFilter
{
public:
    explicit RowFilter(int width);

    // Writes the filter byte and the filtered bytes of `row` to `out`.
    void filter(const quint32 *row, uchar *out);

private:
    int width, n;
    std::vector<uchar> raw, prev;   // prev: the row above as R, G, B
    const quint32 *above = nullptr; // the row above as the frame has it
};

// Whether two rows of `width` pixels have the same colours (the top byte,
// which no pixel uses, left out).
bool sameColours(const quint32 *a, const quint32 *b, int width);
