#pragma once

#include <QByteArray>

// The one-thread deflate libraries over the bytes that Vistrel deflates, at
// a level: about the least any PNG writer of this frame must spend. Each
// gives its time and the size of its zlib stream.
namespace Bench {

struct Deflated
{
    double ms = 0;
    qint64 bytes = 0;
};

Deflated zlibDeflate(const QByteArray &rows, int level);
Deflated libdeflateDeflate(const QByteArray &rows, int level);
Deflated isalDeflate(const QByteArray &rows, int level);

} // namespace Bench
