#include "ShownPath.h"

#include <QDir>
#include <QFileInfo>

namespace ShownPath {

QString of(const QString &path)
{
    // "standard output" and the like are no paths.
    if (!path.startsWith(QLatin1Char('/')))
        return path;
    // A file may not be there (a shot that failed): its folder is.
    const QFileInfo file(path);
    QString real = file.isDir() ? file.canonicalFilePath() : QString();
    if (real.isEmpty()) {
        const QString folder = QFileInfo(file.path()).canonicalFilePath();
        real = folder.isEmpty() ? path : folder + QLatin1Char('/') + file.fileName();
    }
    return shown(real, QDir::homePath());
}

QString shown(const QString &real, const QString &home)
{
    QString path = real;
    if (!home.isEmpty() && home != QLatin1String("/") &&
        (path == home || path.startsWith(home + QLatin1Char('/'))))
        path = QLatin1Char('~') + path.mid(home.size());
    if (path.size() <= longest)
        return path;
    // The last parts that fit, after an ellipsis.
    const QString ellipsis = QStringLiteral("\u2026/");
    qsizetype from = path.size();
    for (qsizetype slash = path.lastIndexOf(QLatin1Char('/')); slash > 0;
         slash = path.lastIndexOf(QLatin1Char('/'), slash - 1)) {
        if (path.size() - slash - 1 + ellipsis.size() > longest)
            break;
        from = slash + 1;
    }
    // A name too long for a line on its own is cut at its start.
    if (from == path.size())
        return ellipsis.first(1) + path.right(longest - 1);
    return ellipsis + path.mid(from);
}

} // namespace ShownPath
