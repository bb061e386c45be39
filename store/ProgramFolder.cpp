#include "ProgramFolder.h"

#include <QCoreApplication>

QString programFolder()
{
    QString folder = QCoreApplication::arguments().value(0);
    folder.truncate(folder.lastIndexOf(QLatin1Char('/')) + 1);
    return folder;
}
