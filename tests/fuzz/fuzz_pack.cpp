// Pack loading on any pack file and any pack name: the input's first line is
// the name, the rest the pack. Loading gives thirteen texts and never opens a
// name that is not a bare file name; the folder listing and the lookup by
// language name cope with whatever the folder holds.
#include "FuzzFolder.h"
#include "HandsetPaths.h"
#include "LanguagePacks.h"

#include <QDir>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    const QString name = QString::fromUtf8(newline < 0 ? input : input.left(newline));
    const QByteArray content = newline < 0 ? QByteArray() : input.mid(newline + 1);

    const QString folder = fuzzFolder() + QString::fromLatin1(HandsetPaths::packFolder);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = LanguagePacks::path(name);
    const bool bare = !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
                      name != QLatin1String("..");
    if (path.isEmpty() == bare)
        std::abort();
    if (bare && !name.isEmpty() && !name.contains(QChar(0)) && name.toUtf8().size() < 200)
        writeInput(path, reinterpret_cast<const uint8_t *>(content.constData()),
                   size_t(content.size()));

    if (LanguagePacks::load(name).size() != 13)
        std::abort();
    for (const QString &pack : LanguagePacks::names()) {
        if (!pack.contains(QLatin1String(".lng")) || LanguagePacks::load(pack).size() != 13)
            std::abort();
    }
    return 0;
}
