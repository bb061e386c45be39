#pragma once

#include <QString>
#include <QStringList>

// The language pack folder.
namespace LanguagePacks {

// Names in the pack folder that count as packs (they contain ".lng"), in the
// order the folder yields them, decoded as UTF-8 as the folder holds them.
QStringList names();

// The path of the pack `name`, or an empty string when `name` is not a bare
// file name (it holds a "/" or is "." or ".."), so that a damaged setting
// cannot make the program read a file outside the folder.
QString path(const QString &name);

} // namespace LanguagePacks
