/*
 * Points VISTREL_ROOT at a temporary folder and puts the old value back on destruction; the
 * variable belongs to the whole process, so nested objects must end in reverse order.
 */
#include "TempRoot.h"

#include <QDir>
#include <QFile>

TempRoot::TempRoot()
    : previous(qgetenv("VISTREL_ROOT")), hadPrevious(qEnvironmentVariableIsSet("VISTREL_ROOT"))
{
    qputenv("VISTREL_ROOT", QFile::encodeName(dir.path()));
}

TempRoot::~TempRoot()
{
    // qgetenv returns an empty value for an unset variable too, so the flag tells the two apart.
    if (hadPrevious)
        qputenv("VISTREL_ROOT", previous);
    else
        qunsetenv("VISTREL_ROOT");
}

void TempRoot::makeFolder(const QString &handsetPath) const
{
    QDir().mkpath(file(handsetPath));
}

QByteArray TempRoot::readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TempRoot::writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}
