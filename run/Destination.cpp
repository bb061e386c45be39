#include "Destination.h"

#include "DeviceRoot.h"
#include "HandsetPaths.h"
#include "ShownPath.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

QString folderOf(int location)
{
    return DeviceRoot::path(location != 0 ? HandsetPaths::cardFolder : HandsetPaths::phoneFolder);
}

// Makes the run's folder when it is missing, one level. A folder that is a
// link to a folder that is gone (the user removed the pictures folder it led
// to) gets its target back. A relative path is taken from the working folder.
void makeFolder(const QString &path)
{
    const QFileInfo link(QDir::cleanPath(path));
    if (link.isDir())
        return;
    QDir().mkdir(link.isSymLink() ? link.symLinkTarget() : link.filePath());
}

// The highest number of a snapN.png, .jpg or .webp in `folder`, or 0.
int highestIn(const QString &folder)
{
    static const QRegularExpression shot(QStringLiteral("^snap(-?[0-9]+)\\.(?:png|jpg|webp)$"));
    int highest = 0;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::System)) {
        const QRegularExpressionMatch match = shot.match(name);
        bool ok = false;
        const int number = match.hasMatch() ? match.captured(1).toInt(&ok) : 0;
        if (ok)
            highest = std::max(highest, number);
    }
    return highest;
}

} // namespace

Destination destinationOf(const RunParameters &run, bool hasStore)
{
    if (run.output == QLatin1String("-"))
        return {QString(), QStringLiteral("standard output"), false, 0};
    if (!run.output.isEmpty()) {
        makeFolder(run.output);
        const QString folder =
            run.output.endsWith(QLatin1Char('/')) ? run.output : run.output + QLatin1Char('/');
        return {folder, ShownPath::of(run.output), false, highestIn(folder)};
    }
    makeFolder(folderOf(run.savePath));
    const QString folder = folderOf(run.location);
    // The store is on the memory card. Without a card there is none to
    // write, which is no fault: the numbers go on from the files instead.
    return {folder,
            run.savePath != 0 ? QStringLiteral("Memory card/snapshot")
                              : QStringLiteral("My Documents/snapshot"),
            hasStore, hasStore ? run.counter : std::max(run.counter, highestIn(folder))};
}
