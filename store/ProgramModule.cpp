#include "ProgramModule.h"

#include <QFile>
#include <QFileInfo>
#include <QLibrary>

QFunctionPointer ProgramModule::resolve(const QString &file, const char *symbol, QString *why)
{
    // The executable's own folder, not argv[0]'s: a module is found wherever
    // the program was started from.
    const QString folder = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).path();
    QLibrary module(folder + QLatin1Char('/') + file);
    const QFunctionPointer entry = module.resolve(symbol);
    if (!entry)
        *why = module.errorString();
    return entry;
}
