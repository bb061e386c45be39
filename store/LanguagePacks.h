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

// The thirteen keys of a pack's "LANGUAJE" group, in the order they are read.
inline constexpr const char *keys[13] = {
    "SMENU", "QUIT",  "ABOUT", "OPCIONES", "PARAMETROS", "INTERVALO", "CANTIDAD",
    "PATH",  "PHONE", "SD",    "SEGUNDOS", "CHOOSE",     "LANGUAJE"};

// The texts of the pack `name`, one per key (empty where the pack has none,
// all empty when there is no such pack or the name is not a bare file name).
QStringList load(const QString &name);

// The texts of a running series, with the English text wherever the pack has
// none. For its progress notification: "AVANCE" (%1 of %2 shots taken),
// "GUARDADA" (%1 saved), "FALLIDA" (%1 not saved), "SIGUIENTE" (next one at
// %1) and "DETENER" (the Stop action); for the notice of a run whose shots
// did not all succeed: "INCOMPLETA" (%1 of %2 saved, %3 why the first failed);
// for one whose last number could not be stored: "NUMERO" (%1 why). With
// unchanged shots skipped, in both: "SINCAMBIO" (a shot not saved for being
// unchanged) and "RECUENTO" (%1 saved, %2 unchanged). The end notice's
// action that shows the pictures' folder: "CARPETA".
inline constexpr const char *runKeys[10] = {"AVANCE",   "GUARDADA",   "FALLIDA", "SIGUIENTE",
                                            "DETENER",  "INCOMPLETA", "NUMERO",  "SINCAMBIO",
                                            "RECUENTO", "CARPETA"};
// Where each of those texts is in what runTexts() returns.
enum RunText
{
    Progress,
    Saved,
    NotSaved,
    Next,
    StopLabel,
    Incomplete,
    NotStored,
    UnchangedShot,
    Counts,
    OpenFolder,
};
QStringList runTexts(const QString &name);

} // namespace LanguagePacks
