#include "LanguagePacks.h"

#include "DeviceRoot.h"
#include "HandsetPaths.h"
#include "ZConfig.h"

#include <QFile>

#include <dirent.h>
#include <iterator>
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

namespace {

QStringList read(const QString &name, const char *const *first, const char *const *last)
{
    ZConfig pack(path(name), true);
    QStringList texts;
    for (const char *const *key = first; key != last; ++key)
        texts << pack.readEntry(QStringLiteral("LANGUAJE"), QString::fromLatin1(*key),
                                QLatin1String(""));
    return texts;
}

} // namespace

QStringList load(const QString &name)
{
    return read(name, std::begin(keys), std::end(keys));
}

QStringList runTexts(const QString &name)
{
    static const char *const english[std::size(runKeys)] = {
        "%1 of %2 screenshots taken",
        "Saved %1",
        "Not saved: %1",
        "Next one at %1",
        "Stop",
        "Saved %1 of %2 screenshots. The first one failed: %3",
        "The number of the last screenshot was not stored: %1",
        "Unchanged: not saved",
        "%1 saved, %2 unchanged",
        "Open folder"};
    QStringList texts = read(name, std::begin(runKeys), std::end(runKeys));
    for (int i = 0; i < texts.size(); ++i) {
        if (texts.at(i).isEmpty())
            texts[i] = QString::fromLatin1(english[i]);
    }
    return texts;
}

} // namespace LanguagePacks
