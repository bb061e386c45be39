#pragma once

#include "Frame.h"

#include <QByteArray>

#include <memory>

// Encodes screen pictures as 8-bit RGB PNG files, faster than Qt's own writer
// (see PngWriter.cpp).
namespace PngWriter {

// Where the time of one encode went, in ms: waiting for rows still on their
// way from the display, comparing rows with the last picture's, filtering and
// deflating, each the average over the threads that encoded at once.
struct Timing
{
    double wait = 0, compare = 0, filters = 0, deflate = 0;
};

struct Memory;

// Encodes the pictures of a series. It keeps the last picture it encoded
// and the compressed blocks of its rows, so that the blocks of a picture
// whose pixels are the last one's are not compressed again: a shot of a
// still screen costs little more than comparing it.
class Encoder
{
public:
    Encoder();
    ~Encoder();
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;

    // The PNG bytes of `frame`, or an empty array when it cannot be encoded.
    // With `sameAsLast`, the caller knows that every pixel is that of the
    // last picture encoded, and nothing is compared. The memory of the last
    // result is written over once its caller has let go of it.
    QByteArray encode(const Frame &frame, Timing *timing = nullptr, bool sameAsLast = false);

    // The last picture's rows did not all come: nothing of it is used again.
    void forget();

    // Gets the memory for frames of `size` ready, so that the first encode
    // of a process costs what later ones do.
    void prepare(QSize size);

private:
    std::unique_ptr<Memory> memory;
};

// The PNG bytes of `frame` alone, or an empty array when it cannot be
// encoded. The memory of `reuse`, an earlier result, is written over where
// nothing else holds it.
QByteArray encode(const Frame &frame, Timing *timing = nullptr, QByteArray reuse = {});

// Starts the threads that encodes hand blocks to, once a process, so that
// they are waiting when the first encode comes (see PngWriter.cpp).
void startThreads();

// A PNG filter for every row, instead of the one that suits each.
enum class OneFilter
{
    Chosen = -1, // each row's own, as encode() chooses
    None = 0,
    Sub = 1,
    Up = 2,
};

// The bytes that encode() deflates: each row's filter type and filtered
// bytes; with `only`, every row filtered alike (as the benchmark's floors).
// The memory of `reuse` is written over where nothing else holds it.
QByteArray filteredRows(const Frame &frame, OneFilter only = OneFilter::Chosen,
                        QByteArray reuse = {});

} // namespace PngWriter
