#pragma once

#include <QString>
#include <QtGlobal>

// Parts of the program kept in modules beside its executable, so that only
// the processes that use them load them and the libraries they need.
namespace ProgramModule {

// The entry `symbol` of the module `file` in the folder of the running
// executable; null, with the reason in `why`, when it cannot be had. A module
// stays loaded until the process ends.
QFunctionPointer resolve(const QString &file, const char *symbol, QString *why);

} // namespace ProgramModule
