// Maps to QPixmap loading by file name from the res/ folder beside the
// executable; a missing icon gives an empty pixmap.
#include "RES_ICON_Reader.h"

#include <QCoreApplication>

RES_ICON_Reader::RES_ICON_Reader() = default;

RES_ICON_Reader::~RES_ICON_Reader() = default;

QString RES_ICON_Reader::folder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/res/");
}

QPixmap RES_ICON_Reader::getIcon(const QString &name, bool) const
{
    return QPixmap(folder() + name);
}
