/*
 * Keeps the pixels row after row without padding, so that a later frame of the same size can be
 * compared one row at a time, up to the first that differs.
 */
#include "SavedPicture.h"

#include <algorithm>

bool SavedPicture::sameAs(const Frame &picture) const
{
    // Before the first keep() the size is empty, so even an empty picture is not the same.
    if (size.isEmpty() || picture.size() != size)
        return false;
    const int width = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        const quint32 *row = picture.row(y);
        const quint32 *kept = pixels.data() + qsizetype(y) * width;
        // Gathers the differing bits of the row: 0xff102030 against 0x00102030 leaves 0 under the
        // mask.
        quint32 differs = 0;
        // A whole row at a time, with no branch in it, so that it vectorises.
        for (int x = 0; x < width; ++x)
            differs |= (row[x] ^ kept[x]) & 0x00ffffffu;
        if (differs)
            return false;
    }
    return true;
}

void SavedPicture::keep(const Frame &picture)
{
    size = picture.size();
    pixels.resize(size_t(qsizetype(size.width()) * size.height()));
    for (int y = 0; y < picture.height(); ++y)
        std::copy_n(picture.row(y), picture.width(),
                    pixels.data() + qsizetype(y) * picture.width());
}
