/*
 * Writes small shell scripts that log their arguments, and reads those logs back as a list of
 * calls. Each script call creates one file whose name carries the time and the program, and whose
 * content is the arguments with a NUL behind each. The scripts find the log folder through
 * STANDIN_LOG, so the program under test must run with environment().
 */
#include "StandIns.h"

#include <QDir>
#include <QFile>

namespace {

void writeScript(const QString &path, const char *name)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile script(path);
    script.open(QIODevice::WriteOnly | QIODevice::Truncate);
    script.write(QByteArray("#!/bin/sh\n"
                            "printf '%s\\0' \"$@\" > \"$STANDIN_LOG/$(date +%s%N)-") +
                 name +
                 "\"\n"
                 "echo 'stand-in noise'\n"
                 "echo 'stand-in noise' >&2\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                          QFile::ReadOther | QFile::ExeOther);
}

} // namespace

StandIns::StandIns(const QString &deviceRoot)
{
    // The scripts' redirection creates files but no folders, so the log folder must exist before
    // the first call.
    QDir().mkpath(dir.filePath(QStringLiteral("log")));
    writeScript(deviceRoot + QStringLiteral("/usr/SYSqtapp/phone/alertprocess"), "alert");
    writeScript(dir.filePath(QStringLiteral("bin/showQ")), "showQ");
}

QProcessEnvironment StandIns::environment(QProcessEnvironment env) const
{
    env.insert(QStringLiteral("STANDIN_LOG"), dir.filePath(QStringLiteral("log")));
    env.insert(QStringLiteral("PATH"), dir.filePath(QStringLiteral("bin")) + QLatin1Char(':') +
                                           env.value(QStringLiteral("PATH")));
    return env;
}

QList<StandIns::Call> StandIns::calls() const
{
    QList<Call> result;
    const QDir log(dir.filePath(QStringLiteral("log")));
    // The names start with the time, so sorting by name lists the calls in order.
    for (const QString &name : log.entryList(QDir::Files, QDir::Name)) {
        QFile file(log.filePath(name));
        file.open(QIODevice::ReadOnly);
        // "a" and an empty argument are stored as a, NUL, NUL; the split gives three parts, and
        // dropping the last restores the two.
        QByteArrayList args = file.readAll().split('\0');
        args.removeLast(); // behind the last NUL
        result.append({name.section(QLatin1Char('-'), 0, 0).toLongLong(),
                       name.section(QLatin1Char('-'), 1).toLatin1(), args});
    }
    return result;
}
