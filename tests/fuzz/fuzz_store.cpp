// The settings store reading any file, then writing into it: whatever the
// file held, a written value reads back exactly and the entries that were
// readable before stay as they were.
#include "FuzzFolder.h"
#include "ZConfig.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzzFolder() + QStringLiteral("/ss.cfg");
    writeInput(path, data, size);
    const QString group = QStringLiteral("CONFIGURACION"), key = QStringLiteral("TOMA");
    QString before, other;
    {
        ZConfig store(path, false);
        before =
            store.readEntry(QStringLiteral("IDIOMA"), QStringLiteral("LEER"), QStringLiteral("-"));
        other = store.readEntry(QStringLiteral("G"), QStringLiteral("K"), QStringLiteral("-"));
        store.readNumEntry(group, key, 5);
    }
    // The input, read as text, is also the value written.
    const QString value = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        ZConfig store(path, true);
        if (!store.writeEntry(group, key, value))
            return 0;
    }
    ZConfig again(path, false);
    if (again.readEntry(group, key) != value)
        std::abort();
    if (again.readEntry(QStringLiteral("IDIOMA"), QStringLiteral("LEER"), QStringLiteral("-")) !=
            before ||
        again.readEntry(QStringLiteral("G"), QStringLiteral("K"), QStringLiteral("-")) != other)
        std::abort();
    return 0;
}
