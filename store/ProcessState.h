#pragma once

#include <QString>
#include <QStringConverter>
#include <QStringList>

struct CaptureSettings;

// Per-process state shared by the main screen, the start of a run and the
// capture worker. After the split of a run each process has its own copy.

// Encoding used to decode byte strings for display (UTF-8, whatever its name
// says); Qt 6 names encodings instead of handing out codec objects.
extern const QStringConverter::Encoding gbk_codec;
extern QString ProgDir;        // the executable's folder with its trailing "/"
extern QStringList list;       // file names of the installed language packs
extern CaptureSettings *param; // this process's capture settings
extern int val;                // number of the last screenshot file named
extern int aux;                // location of the current run: 0 phone, 1 card
extern char *inifile;          // path of the record file, NUL-terminated

// Size of the buffer behind `inifile`.
inline constexpr int inifileSize = 256;

// The executable's folder, from argument 0, with its trailing "/", or empty.
QString getProgramDir();

// Decodes a NUL-terminated UTF-8 byte string for display.
QString ChineseAndEnglish(const char *text);
