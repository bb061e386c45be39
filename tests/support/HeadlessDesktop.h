#pragma once

#include "ProgramRun.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A headless desktop of its own for one test, started by one of the session
// scripts beside this file (gnome-session, kde-session) on a session bus of
// its own, as nobody when the test runs as root. What the session runs is
// copied into the session's folder first: a clone may live in a folder that
// only its owner enters.
class HeadlessDesktop
{
public:
    static constexpr int notUp = 97;

    // `script` is the session script's name.
    explicit HeadlessDesktop(const QString &script);

    // The folder the session's user writes in.
    QString path() const { return dir.path(); }
    QString file(const QString &name) const { return dir.filePath(name); }
    // A copy of the built program `name`, with the program's modules beside it.
    QString program(const QString &name);
    // A copy of the file `name` that lies beside this one.
    QString support(const QString &name);
    // The project installed into the folder by cmake --install: its prefix.
    QString installed();

    // Runs `sh -c script` in the session, with `arguments` as $0, $1, ...;
    // the session starts with the variables `environment` ("NAME=value").
    // Where the desktop did not come up, its exit code is notUp, and its
    // standard error says why, with the desktop's log.
    ProgramRun run(const QString &script, const QStringList &arguments,
                   const QStringList &environment = {}, int timeoutMs = 120000);

private:
    QString copyIn(const QString &from);

    QString script;
    QTemporaryDir dir;
};
