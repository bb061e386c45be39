/*
 * Prepares a temporary folder with everything a desktop session needs, then runs shell commands
 * inside that session. The tests first call program(), support() or installed() to fill the folder
 * and get paths into it; run() adds the session script, hands the folder over and starts the
 * session on its own bus. All of them share one temporary folder, which lives as long as the
 * object.
 */
#include "HeadlessDesktop.h"

#include "Nobody.h"

#include <QDir>
#include <QRegularExpression>

#include <sys/stat.h>

HeadlessDesktop::HeadlessDesktop(const QString &script) : script(script) {}

// The copy of `from` in the session's bin/ folder, made once.
QString HeadlessDesktop::copyIn(const QString &from)
{
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString copy = bin + QLatin1Char('/') + QFileInfo(from).fileName();
    // QFile::copy does not overwrite, so the first file of a given name wins, and a source changed
    // later is not copied again.
    if (!QFileInfo::exists(copy))
        QFile::copy(from, copy);
    return copy;
}

QString HeadlessDesktop::program(const QString &name)
{
    const QDir built(qEnvironmentVariable("VISTREL_BIN_DIR"));
    for (const QString &module : built.entryList({QStringLiteral("*.so")}, QDir::Files))
        copyIn(built.filePath(module));
    return copyIn(built.filePath(name));
}

QString HeadlessDesktop::support(const QString &name)
{
    return copyIn(QStringLiteral(VISTREL_SOURCE_DIR "/tests/support/") + name);
}

QString HeadlessDesktop::installed()
{
    const QString prefix = dir.filePath(QStringLiteral("prefix"));
    const ProgramRun install =
        runProgram({"cmake", "--install", QStringLiteral(VISTREL_BUILD_DIR), "--prefix", prefix},
                   QProcessEnvironment::systemEnvironment());
    // A failed install only warns; the caller gets the prefix either way.
    if (install.exitCode != 0)
        qWarning("cmake --install: %s", install.err.constData());
    return prefix;
}

ProgramRun HeadlessDesktop::run(const QString &commands, const QStringList &arguments,
                                const QStringList &environment, int timeoutMs)
{
    const QString session = support(script);
    // The handover comes after support(), so that the script's copy changes owner with the rest.
    Nobody::give(dir.path(), true);
    chmod(QFile::encodeName(dir.path()).constData(), 0755);
    QStringList command{"dbus-run-session",
                        "--",
                        session,
                        dir.filePath(QStringLiteral("session")),
                        "sh",
                        "-c",
                        commands};
    command = Nobody::prefix() + command + arguments;
    // This environment starts empty, so the session inherits only what is inserted here.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    // A sanitizer build's programs keep their options, with a copy of the
    // suppressions that the session's user can read.
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        QString options = qEnvironmentVariable(name);
        const QRegularExpression file(QStringLiteral("suppressions=([^:]+)"));
        // The capture ends at the next colon: of "suppressions=/a/b.supp:x=1" only "/a/b.supp" is
        // replaced.
        if (const QRegularExpressionMatch found = file.match(options); found.hasMatch())
            options.replace(found.capturedStart(1), found.capturedLength(1),
                            copyIn(found.captured(1)));
        if (!options.isEmpty())
            env.insert(QString::fromLatin1(name), options);
    }
    // Only the first "=" separates: "A=b=c" sets A to "b=c".
    for (const QString &variable : environment)
        env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    return runProgram(command, env, timeoutMs, dir.path());
}
