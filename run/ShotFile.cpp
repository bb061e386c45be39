#include "ShotFile.h"

#include "AtomicFile.h"
#include "Shooter.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

// The name in `format` of the next number after `*counter` with no file
// there in any format yet, so that no earlier screenshot is ever replaced
// and no number names two; `*counter` becomes that number. Empty when no
// number is left: they end at INT_MAX, for a number that wrapped round would
// be below every file there and never stored.
QString nextFileName(const QString &folder, ImageFormat format, int *counter)
{
    while (*counter < std::numeric_limits<int>::max()) {
        ++*counter;
        const QString stem = folder + QLatin1String("snap") + QString::number(*counter, 10);
        if (std::none_of(std::begin(ImageFormats::all), std::end(ImageFormats::all),
                         [&stem](ImageFormat other) {
                             return AtomicFile::exists(
                                 stem + QLatin1String(ImageFormats::extension(other)));
                         }))
            return stem + QLatin1String(ImageFormats::extension(format));
    }
    return QString();
}

// Writes the whole of `png` to standard output.
bool toStandardOutput(const QByteArray &png, QString *why)
{
    qsizetype done = 0;
    while (done < png.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, png.constData() + done, size_t(png.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // As for a file: the report names standard output itself.
            *why = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EIO));
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

Shot saveShot(Shooter &shooter, const QString &folder, int *counter, QString *file, QString *why)
{
    const QByteArray png = shooter.take(why);
    if (shooter.unchanged())
        return Shot::Unchanged;
    if (folder.isEmpty()) {
        *file = QStringLiteral("standard output");
        if (png.isEmpty())
            return Shot::NotTaken;
        if (!toStandardOutput(png, why))
            return Shot::NotWritten;
        shooter.saved();
        return Shot::Saved;
    }
    for (;;) {
        *file = nextFileName(folder, shooter.format(), counter);
        if (file->isEmpty()) {
            *file = folder;
            *why = QStringLiteral("no number is left after %1").arg(*counter);
            return Shot::NoNumber;
        }
        if (png.isEmpty())
            return Shot::NotTaken;
        switch (AtomicFile::create(*file, png, true, why)) {
        case AtomicFile::Created::Written:
            shooter.saved();
            return Shot::Saved;
        case AtomicFile::Created::Failed:
            return Shot::NotWritten;
        case AtomicFile::Created::Taken:
            break;
        }
    }
}

void reportFailure(Shot shot, const QString &file, const QString &why)
{
    std::fprintf(stderr,
                 shot == Shot::NotTaken   ? "vistrel: no screenshot for %s: %s\n"
                 : shot == Shot::NoNumber ? "vistrel: no name for a screenshot in %s: %s\n"
                                          : "vistrel: cannot write %s: %s\n",
                 QFile::encodeName(file).constData(), why.toLocal8Bit().constData());
}

QString standardOutputProblem()
{
    if (fcntl(STDOUT_FILENO, F_GETFD) < 0)
        return QStringLiteral("standard output is closed: --output - has nowhere to write the "
                              "screenshot");
    if (isatty(STDOUT_FILENO))
        return QStringLiteral("--output - writes no picture to a terminal: send standard output to "
                              "a file or a program");
    return QString();
}
