#include "HeadlessDesktop.h"

#include <QDir>
#include <QDirIterator>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t nobody = 65534;

bool asRoot()
{
    return geteuid() == 0;
}

} // namespace

HeadlessDesktop::HeadlessDesktop(const QString &script) : script(script) {}

QString HeadlessDesktop::program(const QString &name)
{
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QDir built(qEnvironmentVariable("VISTREL_BIN_DIR"));
    for (const QString &one : built.entryList({name, QStringLiteral("*.so")}, QDir::Files)) {
        if (!QFileInfo::exists(bin + QLatin1Char('/') + one))
            QFile::copy(built.filePath(one), bin + QLatin1Char('/') + one);
    }
    return bin + QLatin1Char('/') + name;
}

QString HeadlessDesktop::support(const QString &name)
{
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString copy = bin + QLatin1Char('/') + name;
    if (!QFileInfo::exists(copy))
        QFile::copy(QStringLiteral(VISTREL_SOURCE_DIR "/tests/support/") + name, copy);
    return copy;
}

QString HeadlessDesktop::installed()
{
    const QString prefix = dir.filePath(QStringLiteral("prefix"));
    const ProgramRun install =
        runProgram({"cmake", "--install", QStringLiteral(VISTREL_BUILD_DIR), "--prefix", prefix},
                   QProcessEnvironment::systemEnvironment());
    if (install.exitCode != 0)
        qWarning("cmake --install: %s", install.err.constData());
    return prefix;
}

ProgramRun HeadlessDesktop::run(const QString &commands, const QStringList &arguments,
                                const QStringList &environment, int timeoutMs)
{
    const QString session = support(script);
    if (asRoot()) {
        QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        QStringList all{dir.path()};
        while (it.hasNext())
            all << it.next();
        for (const QString &one : all) {
            if (lchown(QFile::encodeName(one).constData(), nobody, nobody) != 0)
                qWarning("cannot give %s to nobody", qPrintable(one));
        }
    }
    chmod(QFile::encodeName(dir.path()).constData(), 0755);
    QStringList command{"dbus-run-session",
                        "--",
                        session,
                        dir.filePath(QStringLiteral("session")),
                        "sh",
                        "-c",
                        commands};
    command += arguments;
    if (asRoot())
        command = QStringList{"setpriv", QStringLiteral("--reuid=%1").arg(nobody),
                              QStringLiteral("--regid=%1").arg(nobody), "--clear-groups"} +
                  command;
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    for (const QString &variable : environment)
        env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    return runProgram(command, env, timeoutMs, dir.path());
}
