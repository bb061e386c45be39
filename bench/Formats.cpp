#include "BenchSupport.h"
#include "ImageFormat.h"
#include "Measure.h"
#include "Modes.h"
#include "PngWriter.h"
#include "SavedPicture.h"
#include "X11Source.h"

#include <QElapsedTimer>

#include <cstdio>
#include <functional>

namespace Bench {

namespace {

// The median of five timings of `work`, in ms, after one untimed to warm up.
double medianMs(const std::function<void()> &work)
{
    work();
    QList<double> t;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer clock;
        clock.start();
        work();
        t << double(clock.nsecsElapsed()) / 1e6;
    }
    return Measure::percentile(t, 50);
}

} // namespace

// The file formats on the frame of this display, against the PNG (on every
// core): the encode's median time and the bytes; and what --skip-unchanged
// costs on a still screen, a grab held against the last picture saved,
// against a whole shot, grab and PNG, with the grab alone beside them.
int formats(const QString &content)
{
    X11Source source;
    QString why;
    const Frame frame = source.grab(&why);
    if (frame.isNull())
        return std::fprintf(stderr, "vistrel_bench: %s\n", qPrintable(why)), 1;
    const QString size = QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height());
    PngWriter::startThreads();
    QByteArray file;
    const double pngMs = medianMs([&] { file = PngWriter::encode(frame, nullptr, file); });
    const qint64 pngBytes = file.size();
    row({size, content, QStringLiteral("PNG"), ms(pngMs), QString::number(pngBytes), times(1),
         times(1)});
    for (const ImageFormat format : {ImageFormat::Jpeg, ImageFormat::Webp}) {
        for (const int quality : {80, 100}) {
            const double t =
                medianMs([&] { file = ImageFormats::encodeLossy(frame, format, quality); });
            row({size, content,
                 QStringLiteral("%1 quality %2")
                     .arg(QString::fromLatin1(ImageFormats::name(format)).toUpper())
                     .arg(quality),
                 ms(t), QString::number(file.size()), times(t / pngMs),
                 times(double(file.size()) / double(pngBytes))});
        }
    }
    SavedPicture saved;
    saved.keep(frame);
    bool same = false;
    const double shotMs = medianMs([&] {
        const Frame grabbed = source.grab(&why);
        file = PngWriter::encode(grabbed, nullptr, file);
    });
    const double skipMs = medianMs([&] {
        const Frame grabbed = source.grab(&why);
        same = saved.sameAs(grabbed);
    });
    row({size, content, QStringLiteral("a whole shot, grab and PNG"), ms(shotMs),
         QString::number(file.size()), times(1), QStringLiteral("-")});
    const double grabMs = medianMs([&] { source.grab(&why); });
    row({size, content, QStringLiteral("the grab alone"), ms(grabMs), QStringLiteral("-"),
         times(grabMs / shotMs), QStringLiteral("-")});
    row({size, content,
         QStringLiteral("--skip-unchanged, still screen%1")
             .arg(same ? QString() : QStringLiteral(" (it changed!)")),
         ms(skipMs), QStringLiteral("0"), times(skipMs / shotMs), QStringLiteral("-")});
    return 0;
}

} // namespace Bench
