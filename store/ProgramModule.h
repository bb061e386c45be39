#pragma once

#include <QString>
#include <QtGlobal>

// Parts of the program kept in modules beside its executable, so that only
// the processes that use them load them and the libraries they need. A
// module leaves the program's own code to the program that loads it: the
// process holds one copy of it.
namespace ProgramModule {

// The entry `symbol` of the module `file` in the folder of the running
// executable; null, with the reason in `why`, when it cannot be had. A module
// stays loaded until the process ends.
QFunctionPointer resolve(const QString &file, const char *symbol, QString *why);

// The entry of `Module`, a description that the module and its callers both
// include: its `file`, its `entry` symbol and the `Entry` function type that
// the module defines under that name.
template <typename Module> typename Module::Entry *entry(QString *why)
{
    return reinterpret_cast<typename Module::Entry *>(
        resolve(QString::fromLatin1(Module::file), Module::entry, why));
}

} // namespace ProgramModule
