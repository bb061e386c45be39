/*
 * Lists the language packs in the pack folder, turns a pack's name into its path and reads its
 * texts through ZConfig.
 */
#include "LanguagePacks.h"

#include "DeviceRoot.h"
#include "HandsetPaths.h"
#include "ZConfig.h"

#include <QFile>

#include <dirent.h>
#include <memory>

namespace LanguagePacks {

QStringList names()
{
    QStringList found;
    const QByteArray folder = QFile::encodeName(DeviceRoot::path(HandsetPaths::packFolder));
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(folder.constData()), closedir);
    if (!dir)
        return found;
    while (const dirent *entry = readdir(dir.get())) {
        const QString name = QString::fromUtf8(entry->d_name);
        // The match is anywhere in the name, so "a.lng.bak" counts as well as "a.lng".
        if (name.contains(QLatin1String(".lng")))
            found.append(name);
    }
    return found;
}

QString path(const QString &name)
{
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return QString();
    return DeviceRoot::path(HandsetPaths::packPrefix) + name;
}

QStringList load(const QString &name)
{
    ZConfig pack(path(name), true);
    QStringList texts;
    // Each key adds one text, in the order of keys; a missing one adds the empty default, so later
    // positions do not shift.
    for (const char *key : keys)
        texts << pack.readEntry(QStringLiteral("LANGUAJE"), QString::fromLatin1(key),
                                QLatin1String(""));
    return texts;
}

} // namespace LanguagePacks
