// Maps to QPixmap loading from res/ beside the executable (the handset reads
// its icons from a resource archive; here they are plain files).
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
