#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QProcessEnvironment>
#include <QStringList>

// What a program that a test ran to its end gave back.
struct ProgramRun
{
    int exitCode = -1; // -1 when it crashed or did not end in time
    QByteArray out, err;
    qint64 ms = 0; // from its start to its end

    // What Vistrel itself wrote to standard error ("vistrel: ..." lines),
    // without the notes of Qt and of the programs it ran.
    QByteArrayList ours() const { return oursIn(err); }
    static QByteArrayList oursIn(const QByteArray &err);
};

// Runs `command` (the program, then its arguments) in `env` and waits for it
// to end, for `timeoutMs` at most; one that does not is killed.
ProgramRun runProgram(const QStringList &command, const QProcessEnvironment &env,
                      int timeoutMs = 60000, const QString &workingFolder = QString());
