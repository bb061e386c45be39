#include "BenchSupport.h"
#include "Deflaters.h"
#include "Measure.h"
#include "Modes.h"
#include "PngWriter.h"
#include "X11Source.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace Bench {

// The deflate libraries and levels tried for the PNG writer, on the frame of
// this display: medians of three runs on one thread, and the file size
// each would give against scrot's.
int encoders(const QString &content)
{
    X11Source source;
    QString why;
    const Frame frame = source.grab(&why);
    if (frame.isNull())
        return std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(why)), 1;
    QTemporaryDir work;
    const QString scrotFile = work.filePath(QStringLiteral("scrot.png"));
    Measure::runMs(QStringLiteral("scrot"), {"-o", scrotFile});
    const qint64 scrot = QFileInfo(scrotFile).size();
    const QByteArray rows = PngWriter::filteredRows(frame);
    // A PNG file of one IDAT chunk: the signature, the chunks' 12-byte frames,
    // IHDR's 13 bytes and the zlib stream.
    constexpr qint64 around = 8 + 3 * 12 + 13;
    struct Library
    {
        QString name;
        std::function<Deflated(const QByteArray &, int)> deflate;
        QList<int> levels;
    };
    const QList<Library> libraries = {
        {QStringLiteral("zlib"), zlibDeflate, {1, 3, 6}},
        {QStringLiteral("libdeflate"), libdeflateDeflate, {1, 2, 4, 6}},
        {QStringLiteral("ISA-L"), isalDeflate, {1, 2, 3}}};
    for (const Library &library : libraries) {
        for (int level : library.levels) {
            QList<double> t;
            qint64 bytes = 0;
            for (int run = 0; run < 3; ++run) {
                const Deflated d = library.deflate(rows, level);
                t << d.ms;
                bytes = d.bytes;
            }
            const qint64 file = bytes + around;
            row({QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height()), content,
                 QStringLiteral("%1 level %2").arg(library.name).arg(level),
                 ms(Measure::percentile(t, 50)), QString::number(file),
                 times(double(file) / double(scrot))});
        }
    }
    return 0;
}

} // namespace Bench
