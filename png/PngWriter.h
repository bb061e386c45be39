#pragma once

#include "Frame.h"

#include <QByteArray>

// Encodes screen pictures as 8-bit RGB PNG files, faster than Qt's own writer
// (see PngWriter.cpp).
namespace PngWriter {

// Where the time of one encode went, in ms: waiting for rows still on their
// way from the display, filtering and deflating, each the average over the
// bands compressed at once.
struct Timing
{
    double wait = 0, filters = 0, deflate = 0;
};

// The PNG bytes of `frame`, or an empty array when it cannot be encoded.
// The memory of `reuse`, an earlier result, is written over where nothing
// else holds it.
QByteArray encode(const Frame &frame, Timing *timing = nullptr, QByteArray reuse = {});

// Starts the threads that encode() hands bands to, once a process, so that
// they are waiting when the first encode comes (see PngWriter.cpp).
void startThreads();

// Gets the memory for encodes of frames of `size` ready, so that the first
// encode of a process costs what later ones do: returns an empty array whose
// memory is faulted in, for encode() to reuse.
QByteArray prepare(QSize size);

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
