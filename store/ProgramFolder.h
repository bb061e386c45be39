#pragma once

#include <QString>

// The folder of the program's first argument with its closing "/"; empty
// when the argument holds no "/". The program's pictures and language packs
// are looked up there, as the program was started; its modules are not
// (ProgramModule takes the executable's own folder).
QString programFolder();
